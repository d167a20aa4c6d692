#pragma once

#include <memory>
#include <string>
#include <vector>

#include "settings/ContextHelpState.h"
#include "settings/ui/ToolWindowController.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextBrowser;
class QTextDocument;

namespace skerro {

// The one help window: the categorised topic list with its search field on the left, the article on
// the right with its category line, heading, "In this article" sections and status line. What it
// shows is decided by a ContextHelpState; this class only puts it on screen. The language is asked
// afresh for every heading, list and article; the window title and the field's texts keep the
// language they were built in.
class ContextHelpWindowController : public ToolWindowController {
    Q_OBJECT

public:
    // Opens the help at the topic's article: turns the open help window to it and brings it to the
    // front, or builds the window when none is open. There is never more than one.
    static void showHelp(const std::string& topic);
    // The open help window, if any (held weakly: the list of open tool windows keeps it alive).
    static std::shared_ptr<ContextHelpWindowController> sharedHelpWindow();
    // The application's help command: the topic of the tool window in front (the overview over the
    // main window or with no window active).
    static void showHelpForActiveWindow();
    // Makes every tool window's help button open this window at the topic of its class.
    static void installAsContextHelp();

    // `articles` is the table the window lists and searches (the built-in one outside tests).
    explicit ContextHelpWindowController(const std::string& topic, std::vector<HelpArticle> articles = helpArticles());
    ~ContextHelpWindowController() override;

    // Shows the topic's article (the overview for an unknown one), emptying a search that hides it.
    void select(const std::string& topic);
    // Runs the search in the field; called whenever its text changes.
    void filterTopics();
    // Scrolls the article to the section of the pull-down's item `index` (0 is the title item).
    void jumpToSection(int index);

    void applyTheme() override;

    const ContextHelpState& state() const { return state_; }

private:
    // Tests reach the widgets through tests/settings/ui/ContextHelpWindowControllerTestAccess.h.
    friend struct ContextHelpWindowControllerTestAccess;
    void buildInterface();
    void reloadTopics();
    void showState();
    void showArticle(const HelpArticle& article, bool german);
    void showNoResults(bool german);
    void showDocument(std::unique_ptr<QTextDocument> document);
    void fillSections(const HelpArticle& article, bool german);
    bool german() const;

    ContextHelpState state_;
    QLineEdit* search_ = nullptr;
    QWidget* sidebar_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* divider_ = nullptr;
    QWidget* separator_ = nullptr;
    QLabel* navigationTitle_ = nullptr;
    QListWidget* topics_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* eyebrow_ = nullptr;
    QLabel* status_ = nullptr;
    QComboBox* sections_ = nullptr;
    QTextBrowser* articleView_ = nullptr;
    QPointer<QTextDocument> document_;  // owned by the article view
    std::vector<std::size_t> sectionLocations_;
    bool reloading_ = false;
};

}  // namespace skerro
