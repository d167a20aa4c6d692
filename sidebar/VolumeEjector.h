#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/VolumeInfo.h"
#include "engine/Job.h"
#include "platform/Volumes.h"

namespace skerro {

class OperationControl;

// Ejects a mounted volume with the system's tools, an argument vector and no shell: udisks2's
// "unmount" of its block device, then "power-off" for a removable or ejectable device (a refusal to
// power off after the unmount is not an error: the volume is gone); a FUSE mount (sshfs ...) is
// unmounted with fusermount, a network file system (nfs, cifs ...) with umount, which the system
// permits for the user where the mount table says so. Blocks: call it off the main thread.
namespace VolumeEjector {

struct Tools {
    std::string udisksctl = "/usr/bin/udisksctl";
    std::string fusermount = "/usr/bin/fusermount3";
    std::string umount = "/usr/bin/umount";
};

struct ToolCall {
    std::string tool;
    std::vector<std::string> arguments;
    bool mayFail = false;  // the volume is already gone when this one runs

    bool operator==(const ToolCall&) const = default;
};

// The tools to run for `volume`, whose mount `mount` is (nothing when it is not mounted). Throws
// DuvaneError (processFailed) when the volume is not mounted there or has nothing a tool can unmount.
std::vector<ToolCall> ejectCalls(const VolumeInfo& volume, const std::optional<MountEntry>& mount,
                                 const Tools& tools = {});

// Throws DuvaneError (processFailed with the tool's message) when the volume stays mounted or has no
// device the tool can unmount, cancelled when `control` is cancelled (the running tool is stopped).
void eject(const VolumeInfo& volume, const Tools& tools = {}, OperationControl* control = nullptr);

}  // namespace VolumeEjector

// The eject of one volume as a job of the one shape, for a worker thread: its one step is eject();
// a failure is recorded in the result under the volume's mount point with its kind and code (asked
// about when the context has an error handler), a cancel ends the result as cancelled. Never throws.
class VolumeEjectJob : public Job {
public:
    explicit VolumeEjectJob(VolumeInfo volume, VolumeEjector::Tools tools = {});
    TransferResult run(JobContext& context) override;

private:
    VolumeInfo volume_;
    VolumeEjector::Tools tools_;
};

}  // namespace skerro
