#pragma once

// What the file-command tests share: a main window of two real panels on real folders, a scripted
// user who answers the commands' questions as told and records what he was shown, and a clipboard
// that keeps the bytes of each type as a desktop clipboard does.

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/ClipboardContents.h"
#include "commands/FileCommandHost.h"
#include "commands/FileCommandUI.h"
#include "panels/PanelController.h"
#include "settings/AppSettings.h"

namespace skerro::test {

// The window side: two panels, the active index, the editor requests.
class TestCommandHost : public FileCommandHost {
public:
    PanelController* panel(int index) override {
        return index >= 0 && index < static_cast<int>(panels.size()) ? panels[static_cast<std::size_t>(index)]
                                                                     : nullptr;
    }
    int activeIndex() const override { return active; }
    AppSettings& settings() override { return AppSettings::shared(); }
    void openInConfiguredEditor(const std::filesystem::path& file) override { edited.push_back(file); }

    std::vector<PanelController*> panels;
    int active = 0;
    std::vector<std::filesystem::path> edited;
};

// A clipboard of MIME types and their bytes.
struct TypedClipboard {
    std::optional<std::string> uriList;
    std::optional<std::string> gnomeCopiedFiles;
    std::optional<std::string> token;

    // What another program does: replaces everything with its own files, and no token of ours.
    void writeByAnotherProgram(const std::vector<std::filesystem::path>& files, bool cut = false) {
        ClipboardContents contents;
        contents.files = files;
        contents.cut = cut;
        uriList = contents.uriList();
        gnomeCopiedFiles = contents.gnomeCopiedFiles();
        token.reset();
    }
    void writeText() { uriList.reset(), gnomeCopiedFiles.reset(), token.reset(); }
};

// Answers from queues filled by the test (an empty queue answers Cancel) and records every call.
class ScriptedUI : public FileCommandUI {
public:
    struct Shown {
        std::string message;
        std::string informativeText;
    };
    struct Confirmation {
        std::string message;
        std::string informativeText;
        std::string confirmTitle;
        bool destructive;
    };
    struct Choice {
        std::string message;
        std::string informativeText;
        std::vector<std::string> buttons;
    };
    struct Summary {
        std::vector<TransferFailure> failures;
        std::string title;
    };

    void beep() override { ++beeps; }
    void showAlert(const std::string& message, const std::string& informativeText) override {
        alerts.push_back({message, informativeText});
    }
    void showNotice(const std::string& message, const std::string& informativeText) override {
        notices.push_back({message, informativeText});
    }
    bool confirm(const std::string& message, const std::string& informativeText, const std::string& confirmTitle,
                 bool destructive) override {
        confirmations.push_back({message, informativeText, confirmTitle, destructive});
        if (confirmAnswers.empty()) return false;
        bool answer = confirmAnswers.front();
        confirmAnswers.pop_front();
        return answer;
    }
    std::optional<std::size_t> choose(const std::string& message, const std::string& informativeText,
                                      const std::vector<std::string>& buttons) override {
        choices.push_back({message, informativeText, buttons});
        if (choiceAnswers.empty()) return std::nullopt;
        std::optional<std::size_t> answer = choiceAnswers.front();
        choiceAnswers.pop_front();
        return answer;
    }
    std::optional<std::string> askTransferDestination(const TransferDestinationQuestion& question) override {
        destinationQuestions.push_back(question);
        if (destinationAnswers.empty()) return std::nullopt;
        std::optional<std::string> answer = destinationAnswers.front();
        destinationAnswers.pop_front();
        return answer ? std::optional<std::string>(*answer == keepText ? question.text : *answer) : std::nullopt;
    }
    std::optional<std::string> askName(const NameQuestion& question) override {
        nameQuestions.push_back(question);
        if (nameAnswers.empty()) return std::nullopt;
        std::optional<std::string> answer = nameAnswers.front();
        nameAnswers.pop_front();
        return answer;
    }
    void showFailureSummary(const std::vector<TransferFailure>& failures, const std::string& title) override {
        if (!failures.empty()) summaries.push_back({failures, title});
    }
    void writeClipboard(const ClipboardContents& contents) override {
        clipboard.uriList = contents.uriList();
        clipboard.gnomeCopiedFiles = contents.gnomeCopiedFiles();
        clipboard.token = contents.token;
    }
    ClipboardContents readClipboard() override {
        return ClipboardContents::read(clipboard.uriList, clipboard.gnomeCopiedFiles, clipboard.token);
    }

    // A destination answer that confirms the dialog with its text unchanged.
    static constexpr const char* keepText = "\x01keep";

    std::deque<bool> confirmAnswers;
    std::deque<std::optional<std::size_t>> choiceAnswers;
    std::deque<std::optional<std::string>> destinationAnswers;
    std::deque<std::optional<std::string>> nameAnswers;

    int beeps = 0;
    std::vector<Shown> alerts;
    std::vector<Shown> notices;
    std::vector<Confirmation> confirmations;
    std::vector<Choice> choices;
    std::vector<TransferDestinationQuestion> destinationQuestions;
    std::vector<NameQuestion> nameQuestions;
    std::vector<Summary> summaries;
    TypedClipboard clipboard;
};

}  // namespace skerro::test
