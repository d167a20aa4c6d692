#pragma once

#include "settings/ui/ContextHelpWindowController.h"

namespace skerro {

// The widgets of a ContextHelpWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct ContextHelpWindowControllerTestAccess {
    static QLineEdit* searchField(const ContextHelpWindowController& window) { return window.search_; }
    static QListWidget* topicList(const ContextHelpWindowController& window) { return window.topics_; }
    static QLabel* heading(const ContextHelpWindowController& window) { return window.heading_; }
    static QLabel* eyebrow(const ContextHelpWindowController& window) { return window.eyebrow_; }
    static QLabel* status(const ContextHelpWindowController& window) { return window.status_; }
    static QComboBox* sections(const ContextHelpWindowController& window) { return window.sections_; }
    static QTextBrowser* articleView(const ContextHelpWindowController& window) { return window.articleView_; }
};

}  // namespace skerro
