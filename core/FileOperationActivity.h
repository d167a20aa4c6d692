#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Uuid.h"

namespace skerro {

// The file operations running now, process-wide. An operation registers when it starts and ends
// its token when it finishes; "SkerroFileOperationActivityDidChange" is posted (no object, on the
// main queue) after every begin and every first end, and whenIdle runs code on the main queue at a
// moment when nothing runs (an update's relaunch waits for that).
class FileOperationActivity : public std::enable_shared_from_this<FileOperationActivity> {
public:
    static constexpr const char* didChangeNotification = "SkerroFileOperationActivityDidChange";

    // One registered operation, held by the operation. Ends on the first end() or when the last
    // reference goes.
    class Token {
    public:
        ~Token();
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

        void end();  // only the first call counts; any thread
        const std::string& label() const { return label_; }
        const Uuid& id() const { return id_; }

    private:
        friend class FileOperationActivity;
        Token(std::string label, std::weak_ptr<FileOperationActivity> owner);

        std::string label_;
        Uuid id_;
        std::weak_ptr<FileOperationActivity> owner_;
        std::mutex lock_;
        bool ended_ = false;
    };

    static FileOperationActivity& shared();
    // A registry of its own (tests); the application uses shared().
    static std::shared_ptr<FileOperationActivity> make();

    std::shared_ptr<Token> begin(std::string label);
    std::size_t activeCount() const;
    // Runs `work` on the main queue once no operation is registered, exactly once, never inline.
    void whenIdle(std::function<void()> work);

private:
    FileOperationActivity() = default;
    void finish(const Uuid& id);
    static void postChange();
    static void scheduleRecheck(std::weak_ptr<FileOperationActivity> registry, std::function<void()> work);

    mutable std::mutex lock_;
    std::unordered_map<Uuid, std::string> active_;
    std::vector<std::function<void()>> waiters_;
};

}  // namespace skerro
