/*
 * Holds the process-wide access backend behind a mutex and supplies the default one, which refuses
 * each request.
 */
#include "platform/AccessGrants.h"

#include <mutex>

namespace skerro {

namespace {

// Linux asks for no grants: every folder the user's rights allow can be listed as it is.
class SystemAccessGrants final : public AccessGrants {
public:
    bool isAvailable() const override { return false; }
    std::optional<std::vector<std::uint8_t>> makeBookmark(const std::filesystem::path&) override {
        return std::nullopt;
    }
    std::optional<ResolvedGrant> resolve(const std::vector<std::uint8_t>&) override { return std::nullopt; }
    bool startAccessing(const std::filesystem::path&) override { return false; }
    void stopAccessing(const std::filesystem::path&) override {}
    void openSystemSettings() override {}
};

std::mutex currentMutex;

std::shared_ptr<AccessGrants>& currentSlot() {
    // The pointer is allocated once and never deleted, so it stays usable while other static
    // objects are destroyed at exit.
    static auto* slot = new std::shared_ptr<AccessGrants>(std::make_shared<SystemAccessGrants>());
    return *slot;
}

}  // namespace

std::shared_ptr<AccessGrants> AccessGrants::current() {
    std::lock_guard lock(currentMutex);
    // The caller gets its own shared pointer, so a backend in use survives a later setCurrent().
    return currentSlot();
}

void AccessGrants::setCurrent(std::shared_ptr<AccessGrants> grants) {
    std::lock_guard lock(currentMutex);
    // The replaced backend may be destroyed here with the lock held, so its destructor must not
    // call current().
    currentSlot() = grants ? std::move(grants) : std::make_shared<SystemAccessGrants>();
}

}  // namespace skerro
