#include "engine/ui/TransferQueueServices.h"

#include "engine/TransferQueue.h"
#include "platform/ui/LauncherEntryBadge.h"
#include "settings/ui/FileActionSoundPlayback.h"

namespace skerro {

void installTransferQueueServices() {
    TransferQueue& queue = TransferQueue::shared();
    queue.setSoundPlayer([](FileActionSound sound) { play(sound); });
    queue.setDockBadge(LauncherEntryBadge::onSessionBus());
}

}  // namespace skerro
