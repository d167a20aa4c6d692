/*
 * Keeps one process-wide set of archive callbacks behind a mutex; readers get a copy, so a later
 * install does not change what they hold.
 */
#include "panels/ArchiveOpening.h"

#include <mutex>

namespace skerro {

namespace {

std::mutex slotMutex;

ArchiveOpening& slot() {
    static auto* installed = new ArchiveOpening();
    return *installed;
}

}  // namespace

ArchiveOpening ArchiveOpening::current() {
    std::lock_guard lock(slotMutex);
    return slot();
}

void ArchiveOpening::install(ArchiveOpening opening) {
    std::lock_guard lock(slotMutex);
    slot() = std::move(opening);
}

}  // namespace skerro
