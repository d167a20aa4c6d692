#pragma once

#include <optional>
#include <string>

#include "connections/ConnectionProfile.h"
#include "platform/ShareMount.h"

namespace skerro {

// The questions of a share the desktop mounts, asked in the program's own dialogs, and its failure
// told in an alert naming the share. A password the saved connection keeps is offered first; the
// user's "Remember password" keeps a password that mounted, or drops the kept one. Main thread only;
// every dialog is application-modal, and a test can find and answer it by its object name.
class ShareMountPrompts : public ShareMountUI {
public:
    explicit ShareMountPrompts(ConnectionProfile profile);

    void askLogin(const std::string& share, const ShareLoginRequest& request,
                  std::function<void(std::optional<ShareLogin>)> reply) override;
    void askQuestion(const std::string& share, const ShareQuestion& question,
                     std::function<void(std::optional<int>)> reply) override;
    void finished(const std::string& share, const ShareMountOutcome& outcome) override;

    // Object names of the dialogs and of the login dialog's fields, for tests.
    static constexpr const char* loginDialogName = "ShareLogin";
    static constexpr const char* userFieldName = "ShareLoginUser";
    static constexpr const char* domainFieldName = "ShareLoginDomain";
    static constexpr const char* passwordFieldName = "ShareLoginPassword";
    static constexpr const char* rememberBoxName = "ShareLoginRemember";
    static constexpr const char* guestBoxName = "ShareLoginGuest";
    static constexpr const char* questionDialogName = "ShareQuestion";

private:
    ConnectionProfile profile_;
    bool offeredSaved_ = false;
    bool hadSaved_ = false;
    // The user's choice in the last login dialog answered, with the password it keeps.
    std::optional<bool> remember_;
    std::string password_;
};

}  // namespace skerro
