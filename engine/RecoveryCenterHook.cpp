#include "engine/RecoveryCenterHook.h"

#include <utility>

namespace skerro {

namespace {
std::function<void()>& opener() {
    static auto* installed = new std::function<void()>();  // outlives every window that may call it
    return *installed;
}
}  // namespace

void RecoveryCenterHook::install(std::function<void()> newOpener) { opener() = std::move(newOpener); }

void RecoveryCenterHook::open() {
    if (const auto& installed = opener()) installed();
}

}  // namespace skerro
