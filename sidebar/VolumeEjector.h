#pragma once

#include <string>

#include "core/VolumeInfo.h"

namespace skerro {

// Ejects a mounted volume with udisks2's command-line tool, an argument vector and no shell:
// "unmount" of its block device, then "power-off" for a removable or ejectable device (a refusal to
// power off after the unmount is not an error: the volume is gone). A FUSE mount (sshfs ...) is
// unmounted with fusermount. Blocks: call it off the main thread.
namespace VolumeEjector {

// Throws DuvaneError (processFailed with the tool's message) when the volume stays mounted or has no
// device the tool can unmount. `udisksctl` and `fusermount` are the tools' absolute paths.
void eject(const VolumeInfo& volume, const std::string& udisksctl = "/usr/bin/udisksctl",
           const std::string& fusermount = "/usr/bin/fusermount3");

}  // namespace VolumeEjector

}  // namespace skerro
