#include "sidebar/VolumeEjector.h"

#include "core/DuvaneError.h"
#include "core/ProcessRunner.h"
#include "platform/Localizer.h"
#include "platform/Volumes.h"

namespace skerro::VolumeEjector {

namespace {

constexpr double toolTimeout = 120;  // the desktop may ask for a password first

void runChecked(const std::string& tool, const std::vector<std::string>& arguments) {
    const ProcessRunner::Output output =
        ProcessRunner::run(tool, arguments, std::nullopt, {}, std::nullopt, toolTimeout);
    if (output.status != 0) {
        std::string message = output.stderrText();
        if (message.empty()) message = localizedFormat("Exit code %ld", {static_cast<long>(output.status)});
        throw DuvaneError::processFailed(tool, message);
    }
}

}  // namespace

void eject(const VolumeInfo& volume, const std::string& udisksctl, const std::string& fusermount) {
    const std::optional<MountEntry> mount = Volumes::mountContaining(volume.url, Volumes::mountTable());
    if (!mount || mount->mountPoint != volume.url)
        throw DuvaneError::processFailed(udisksctl, localized("The volume is not mounted."));
    if (mount->fileSystemType.starts_with("fuse")) {
        runChecked(fusermount, {"-u", "--", volume.url.native()});
        return;
    }
    if (!mount->source.starts_with("/dev/"))
        throw DuvaneError::processFailed(udisksctl, localized("The volume has no device that can be ejected."));
    runChecked(udisksctl, {"unmount", "--block-device", mount->source});
    if (volume.isRemovable || volume.isEjectable) {
        try {
            runChecked(udisksctl, {"power-off", "--block-device", mount->source});
        } catch (const DuvaneError&) {
        }
    }
}

}  // namespace skerro::VolumeEjector
