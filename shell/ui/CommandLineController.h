#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

class QLineEdit;

namespace skerro {

class PanelController;

// What the command line asks of the main window.
class CommandLineHost {
public:
    virtual ~CommandLineHost() = default;
    virtual PanelController* activePanel() = 0;
    // The active panel's file table takes the keyboard focus.
    virtual void focusActivePanel() = 0;
    // The command history, newest first, loaded on first use; saved after every recorded line.
    virtual std::vector<std::string>& commandHistory() = 0;
    virtual void saveCommandHistory() = 0;
    // Runs a shell line in a folder in the background and shows what comes back.
    virtual void runShellCommand(const std::string& line, const std::filesystem::path& folder) = 0;
};

// The keys of the command field below the panels: Return runs the line ("cd" moves the active
// panel, anything else runs through the login shell in its folder), Escape empties the field and
// goes back to the panel, Up and Down step through the history, Tab goes back to the panel keeping
// the text. Main thread only.
class CommandLineController : public QObject {
    Q_OBJECT

public:
    CommandLineController(QLineEdit& field, CommandLineHost& host);

    void execute();
    // +1 one entry older, -1 one newer; below the newest the field is empty.
    void stepHistory(int by);
    // Text typed in a panel while typing goes to the command line (the window checks that the
    // command line is shown).
    void append(const std::string& text);
    // Forgets where the user was in the history (after the history was cleared).
    void resetHistoryIndex() { historyIndex_ = -1; }
    int historyIndex() const { return historyIndex_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QLineEdit> field_;
    CommandLineHost& host_;
    int historyIndex_ = -1;
};

}  // namespace skerro
