/*
 * Connects the shared queue to the desktop, giving it a player for success sounds and a launcher
 * badge for its job count.
 */
#include "engine/TransferQueueServices.h"

#include "engine/TransferQueue.h"
#include "platform/LauncherEntryBadge.h"
#include "settings/FileActionSound.h"

namespace skerro {

void installTransferQueueServices() {
    TransferQueue& queue = TransferQueue::shared();
    queue.setSoundPlayer([](FileActionSound sound) { play(sound); });
    queue.setDockBadge(LauncherEntryBadge::onSessionBus());
}

}  // namespace skerro
