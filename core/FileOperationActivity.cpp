/*
 * Keeps count of running operations and holds back work until none is left. begin hands out a
 * token, and the token's end removes its entry. When the last entry goes, waiting work is moved to
 * the main queue, where it is checked again before it runs. Each mutex is released before
 * notifications are queued or work is called.
 */
#include "core/FileOperationActivity.h"

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

namespace skerro {

FileOperationActivity::Token::Token(std::string label, std::weak_ptr<FileOperationActivity> owner)
    : label_(std::move(label)), id_(Uuid::random()), owner_(std::move(owner)) {}

FileOperationActivity::Token::~Token() { end(); }

// The flag is settled under the token's own lock, so an explicit end and the destructor together
// reach finish once. With the registry already gone there is nothing to remove.
void FileOperationActivity::Token::end() {
    {
        std::lock_guard guard(lock_);
        if (ended_) return;
        ended_ = true;
    }
    if (auto owner = owner_.lock()) owner->finish(id_);
}

FileOperationActivity& FileOperationActivity::shared() {
    // Held by a shared_ptr because begin and whenIdle rely on weak_from_this, which is empty for
    // an object no shared_ptr owns.
    static std::shared_ptr<FileOperationActivity> registry = make();
    return *registry;
}

std::shared_ptr<FileOperationActivity> FileOperationActivity::make() {
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<FileOperationActivity>(new FileOperationActivity());
}

std::shared_ptr<FileOperationActivity::Token> FileOperationActivity::begin(std::string label) {
    std::shared_ptr<Token> token(new Token(std::move(label), weak_from_this()));
    {
        std::lock_guard guard(lock_);
        active_.emplace(token->id(), token->label());
    }
    postChange();
    return token;
}

std::size_t FileOperationActivity::activeCount() const {
    std::lock_guard guard(lock_);
    return active_.size();
}

void FileOperationActivity::whenIdle(std::function<void()> work) {
    std::unique_lock guard(lock_);
    if (active_.empty()) {
        guard.unlock();
        scheduleRecheck(weak_from_this(), std::move(work));
        return;
    }
    waiters_.push_back(std::move(work));
}

void FileOperationActivity::finish(const Uuid& id) {
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard guard(lock_);
        active_.erase(id);
        // Taking the whole list in one swap under the lock means no second finish can queue the
        // same work again.
        if (active_.empty()) ready.swap(waiters_);
    }
    postChange();
    for (auto& work : ready) scheduleRecheck(weak_from_this(), std::move(work));
}

void FileOperationActivity::postChange() {
    // Never merged: observers may see several in a row and read activeCount each time.
    Dispatch::main().async([] { NotificationCenter::shared().post(didChangeNotification); });
}

void FileOperationActivity::scheduleRecheck(std::weak_ptr<FileOperationActivity> registry, std::function<void()> work) {
    Dispatch::main().async([registry = std::move(registry), work = std::move(work)]() mutable {
        auto self = registry.lock();
        if (!self) {
            work();
            return;
        }
        {
            std::lock_guard guard(self->lock_);
            // An operation began after the registry fell idle: wait for that one too.
            if (!self->active_.empty()) {
                // For example, A ends and queues this check, then B begins before it runs: the
                // work goes back to the list, and B's finish queues it anew.
                self->waiters_.push_back(std::move(work));
                return;
            }
        }
        // Called with the lock released, since the work may itself call begin or activeCount,
        // which take the same non-recursive mutex.
        work();
    });
}

}  // namespace skerro
