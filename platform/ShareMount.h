#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _GMountOperation GMountOperation;

namespace skerro {

// What a share asks before it mounts: GVfs's own text and the parts of a login it needs.
struct ShareLoginRequest {
    std::string message;
    std::string defaultUser;
    std::string defaultDomain;
    bool needsUser = false;
    bool needsDomain = false;
    bool needsPassword = false;
    bool anonymousAllowed = false;
    // 1 for the first question of a mount; counts up each time the share asks again after an answer.
    int attempt = 1;
};

// The user's answer to a login request.
struct ShareLogin {
    std::string user;
    std::string domain;
    std::string password;
    bool anonymous = false;
};

// A question a share asks during the mount (an unknown certificate, for one), with its choices in order.
struct ShareQuestion {
    std::string message;
    std::vector<std::string> choices;
};

// How a mount ended. A failure keeps GIO's message as `reason` and its GIOErrorEnum code.
struct ShareMountOutcome {
    enum class Kind {
        mounted,
        alreadyMounted,
        cancelled,  // the user declined a question, or the mount was cancelled
        failed,
    };
    Kind kind = Kind::failed;
    std::string reason;
    int gioCode = 0;
};

// What mounting a share needs of the user. Each question is answered exactly once through its
// reply, at once or later, on the thread that started the mount; none cancels the mount. A reply
// that is dropped unanswered cancels too.
class ShareMountUI {
public:
    virtual ~ShareMountUI() = default;
    virtual void askLogin(const std::string& share, const ShareLoginRequest& request,
                          std::function<void(std::optional<ShareLogin>)> reply) = 0;
    virtual void askQuestion(const std::string& share, const ShareQuestion& question,
                             std::function<void(std::optional<int>)> reply) = 0;
    // Called once, last.
    virtual void finished(const std::string& share, const ShareMountOutcome& outcome) = 0;
};

// Mounts the share at `url` through GIO, which hands it to GVfs, asking `ui` for what the share
// needs; `share` in every call of `ui` is `url` as given. Returns at once: the mount runs on the
// calling thread's thread-default GLib main context, which must be iterated until it finishes (on
// the GUI thread Qt's event loop iterates the default context). Passwords are never stored by GVfs;
// keeping one is the caller's choice.
void mountShare(const std::string& url, std::shared_ptr<ShareMountUI> ui);

// The address GVfs mounts for a share URL: a WebDAV share named by http or https goes to GVfs's
// WebDAV backend (dav, davs), since its http backend reads single files and mounts anything.
std::string gvfsShareAddress(const std::string& url);

// The mount operation mountShare hands to GIO: its questions go to `ui`, answers are its replies.
// The caller owns the returned reference. For tests that raise its signals themselves.
GMountOperation* newShareMountOperation(const std::string& share, std::shared_ptr<ShareMountUI> ui);

}  // namespace skerro
