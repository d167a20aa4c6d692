#include "platform/ShareMount.h"

#include <gio/gio.h>

#include <cctype>
#include <string_view>
#include <utility>

namespace skerro {

namespace {

// One question of the operation, answered once: by the UI's reply, or as aborted when the UI drops
// the reply unanswered, so GVfs never waits for an answer that cannot come.
class PendingReply {
public:
    explicit PendingReply(GMountOperation* operation)
        : operation_(static_cast<GMountOperation*>(g_object_ref(operation))) {}
    ~PendingReply() {
        if (!answered_) g_mount_operation_reply(operation_, G_MOUNT_OPERATION_ABORTED);
        g_object_unref(operation_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // Null once answered: a second answer is ignored.
    GMountOperation* take() {
        if (answered_) return nullptr;
        answered_ = true;
        return operation_;
    }

private:
    GMountOperation* operation_;
    bool answered_ = false;
};

// What the operation's signal handlers need; freed with the operation.
struct OperationState {
    std::string share;
    std::shared_ptr<ShareMountUI> ui;
    int logins = 0;
    // The user declined a question: whatever error the backend then gives, the mount was cancelled
    // (GVfs's WebDAV backend answers a declined login with the server's "Unauthorized").
    bool declined = false;
};

constexpr const char* operationStateKey = "skerro-share-mount";

std::string text(const gchar* value) { return value != nullptr ? std::string(value) : std::string(); }

void askPassword(GMountOperation* operation, const gchar* message, const gchar* defaultUser, const gchar* defaultDomain,
                 GAskPasswordFlags flags, gpointer data) {
    auto* state = static_cast<OperationState*>(data);
    ShareLoginRequest request;
    request.message = text(message);
    request.defaultUser = text(defaultUser);
    request.defaultDomain = text(defaultDomain);
    request.needsUser = (flags & G_ASK_PASSWORD_NEED_USERNAME) != 0;
    request.needsDomain = (flags & G_ASK_PASSWORD_NEED_DOMAIN) != 0;
    request.needsPassword = (flags & G_ASK_PASSWORD_NEED_PASSWORD) != 0;
    request.anonymousAllowed = (flags & G_ASK_PASSWORD_ANONYMOUS_SUPPORTED) != 0;
    request.attempt = ++state->logins;
    auto pending = std::make_shared<PendingReply>(operation);
    state->ui->askLogin(state->share, request, [pending, state](std::optional<ShareLogin> login) {
        GMountOperation* answering = pending->take();
        if (answering == nullptr) return;
        if (!login) {
            state->declined = true;
            g_mount_operation_reply(answering, G_MOUNT_OPERATION_ABORTED);
            return;
        }
        g_mount_operation_set_anonymous(answering, login->anonymous);
        if (!login->anonymous) {
            g_mount_operation_set_username(answering, login->user.c_str());
            g_mount_operation_set_domain(answering, login->domain.c_str());
            g_mount_operation_set_password(answering, login->password.c_str());
        }
        // Keeping a password is the caller's choice, in the program's own keyring entry.
        g_mount_operation_set_password_save(answering, G_PASSWORD_SAVE_NEVER);
        g_mount_operation_reply(answering, G_MOUNT_OPERATION_HANDLED);
    });
}

void askQuestion(GMountOperation* operation, const gchar* message, const gchar** choices, gpointer data) {
    auto* state = static_cast<OperationState*>(data);
    ShareQuestion question;
    question.message = text(message);
    for (const gchar** choice = choices; choice != nullptr && *choice != nullptr; ++choice)
        question.choices.emplace_back(*choice);
    const int count = static_cast<int>(question.choices.size());
    auto pending = std::make_shared<PendingReply>(operation);
    state->ui->askQuestion(state->share, question, [pending, state, count](std::optional<int> choice) {
        GMountOperation* answering = pending->take();
        if (answering == nullptr) return;
        if (!choice || *choice < 0 || *choice >= count) {
            state->declined = true;
            g_mount_operation_reply(answering, G_MOUNT_OPERATION_ABORTED);
            return;
        }
        g_mount_operation_set_choice(answering, *choice);
        g_mount_operation_reply(answering, G_MOUNT_OPERATION_HANDLED);
    });
}

// A mount under way: the operation that asks, and the UI that hears how it ended.
struct MountRun {
    std::string share;
    std::shared_ptr<ShareMountUI> ui;
    GMountOperation* operation = nullptr;
};

void mountFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<MountRun> run(static_cast<MountRun*>(data));
    GError* error = nullptr;
    ShareMountOutcome outcome;
    if (g_file_mount_enclosing_volume_finish(G_FILE(source), result, &error)) {
        outcome.kind = ShareMountOutcome::Kind::mounted;
    } else {
        outcome.reason = text(error->message);
        outcome.gioCode = error->domain == G_IO_ERROR ? error->code : 0;
        const auto* state =
            static_cast<const OperationState*>(g_object_get_data(G_OBJECT(run->operation), operationStateKey));
        if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ALREADY_MOUNTED))
            outcome.kind = ShareMountOutcome::Kind::alreadyMounted;
        // GIO says "handled" when a question was declined: the user knows, nothing is to be reported.
        else if ((state != nullptr && state->declined) ||
                 g_error_matches(error, G_IO_ERROR, G_IO_ERROR_FAILED_HANDLED) ||
                 g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            outcome.kind = ShareMountOutcome::Kind::cancelled;
        else
            outcome.kind = ShareMountOutcome::Kind::failed;
        g_error_free(error);
    }
    g_object_unref(run->operation);
    run->ui->finished(run->share, outcome);
}

bool startsWithScheme(std::string_view url, std::string_view scheme) {
    if (url.size() <= scheme.size() + 3) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return url.substr(scheme.size(), 3) == "://";
}

}  // namespace

GMountOperation* newShareMountOperation(const std::string& share, std::shared_ptr<ShareMountUI> ui) {
    GMountOperation* operation = g_mount_operation_new();
    auto* state = new OperationState{share, std::move(ui)};
    g_object_set_data_full(G_OBJECT(operation), operationStateKey, state,
                           [](gpointer data) { delete static_cast<OperationState*>(data); });
    g_signal_connect(operation, "ask-password", G_CALLBACK(askPassword), state);
    g_signal_connect(operation, "ask-question", G_CALLBACK(askQuestion), state);
    return operation;
}

std::string gvfsShareAddress(const std::string& url) {
    if (startsWithScheme(url, "https")) return "davs" + url.substr(5);
    if (startsWithScheme(url, "http")) return "dav" + url.substr(4);
    return url;
}

void mountShare(const std::string& url, std::shared_ptr<ShareMountUI> ui) {
    auto* run = new MountRun{url, ui, newShareMountOperation(url, std::move(ui))};
    GFile* location = g_file_new_for_uri(gvfsShareAddress(url).c_str());
    // The run is freed when GIO calls back, which it always does, on this thread's context.
    g_file_mount_enclosing_volume(location, G_MOUNT_MOUNT_NONE, run->operation, nullptr, mountFinished, run);
    g_object_unref(location);
}

}  // namespace skerro
