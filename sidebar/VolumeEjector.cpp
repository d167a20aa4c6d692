/*
 * Works out which command-line tools eject a volume and runs them in order. VolumeEjectJob::run()
 * calls eject(), which looks the volume up in the current mount table, gets the calls from
 * ejectCalls() and hands each to runChecked(). Choosing the calls starts nothing, so it can be
 * checked apart from running them. The job's control goes down to each tool run.
 */
#include "sidebar/VolumeEjector.h"

#include "core/DuvaneError.h"
#include "core/OperationControl.h"
#include "core/ProcessRunner.h"
#include "platform/Localizer.h"

namespace skerro {

namespace VolumeEjector {

namespace {

constexpr double toolTimeout = 120;  // the desktop may ask for a password first

void runChecked(const ToolCall& call, OperationControl* control) {
    const ProcessRunner::Output output =
        ProcessRunner::run(call.tool, call.arguments, std::nullopt, {}, std::nullopt, toolTimeout, control);
    if (output.status != 0) {
        std::string message = output.stderrText();
        // A tool that fails silently still gets a message, such as "Exit code 1".
        if (message.empty()) message = localizedFormat("Exit code %ld", {static_cast<long>(output.status)});
        throw DuvaneError::processFailed(call.tool, message);
    }
}

}  // namespace

std::vector<ToolCall> ejectCalls(const VolumeInfo& volume, const std::optional<MountEntry>& mount, const Tools& tools) {
    // The entry found may be that of a parent: with nothing mounted at the volume's own path, it
    // could be "/", which must not be unmounted in its place.
    if (!mount || mount->mountPoint != volume.url)
        throw DuvaneError::processFailed(tools.udisksctl, localized("The volume is not mounted."));
    // FUSE is tested before the network case, so such mounts go to fusermount whatever
    // isLocalFileSystem() says of them. "--" ends the options, so a path is never read as one.
    if (mount->fileSystemType.starts_with("fuse")) return {{tools.fusermount, {"-u", "--", volume.url.native()}}};
    if (!Volumes::isLocalFileSystem(mount->fileSystemType)) return {{tools.umount, {"--", volume.url.native()}}};
    if (!mount->source.starts_with("/dev/"))
        throw DuvaneError::processFailed(tools.udisksctl, localized("The volume has no device that can be ejected."));
    std::vector<ToolCall> calls{{tools.udisksctl, {"unmount", "--block-device", mount->source}}};
    // Power-off comes after the unmount and may fail, as the volume is already unmounted by then.
    if (volume.isRemovable || volume.isEjectable)
        calls.push_back({tools.udisksctl, {"power-off", "--block-device", mount->source}, true});
    return calls;
}

void eject(const VolumeInfo& volume, const Tools& tools, OperationControl* control) {
    for (const ToolCall& call :
         ejectCalls(volume, Volumes::mountContaining(volume.url, Volumes::mountTable()), tools)) {
        try {
            runChecked(call, control);
        } catch (const DuvaneError& error) {
            // A cancel is passed on even from a call that may fail, so it is not taken for
            // success.
            if (!call.mayFail || error.isCancelled()) throw;
        }
    }
}

}  // namespace VolumeEjector

VolumeEjectJob::VolumeEjectJob(VolumeInfo volume, VolumeEjector::Tools tools)
    : volume_(std::move(volume)), tools_(std::move(tools)) {}

TransferResult VolumeEjectJob::run(JobContext& context) {
    return context.performOnly(volume_.url, 1, [&] { VolumeEjector::eject(volume_, tools_, &context.control()); });
}

}  // namespace skerro
