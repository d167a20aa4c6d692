/*
 * Hands tests the raw pointers to the widgets inside a SearchWindowController, so that they can
 * fill in fields, press buttons and read labels as a user would. The functions are static and
 * return a member of the window they are given as it is; the struct has no state and is never
 * created for its own sake. Reading members that are not public works only as long as the
 * controller grants this struct access under exactly this name and namespace, so a rename has to
 * be made on both sides.
 */
#pragma once

#include "search/ui/SearchWindowController.h"

namespace skerro {

// The widgets of a SearchWindowController that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct SearchWindowControllerTestAccess {
    // The window is const but the widget is not: constness covers the pointer member, not what it
    // points to, so a test can type into the field it gets. The caller does not take ownership and
    // must not delete the widget.
    static QLineEdit* rootField(const SearchWindowController& window) { return window.rootField_; }
    static QLineEdit* nameField(const SearchWindowController& window) { return window.nameField_; }
    static QCheckBox* nameRegexBox(const SearchWindowController& window) { return window.nameRegex_; }
    static QLineEdit* keywordField(const SearchWindowController& window) { return window.keywordField_; }
    static QLabel* keywordHint(const SearchWindowController& window) { return window.keywordHint_; }
    static QLineEdit* contentField(const SearchWindowController& window) { return window.contentField_; }
    static QCheckBox* contentCaseBox(const SearchWindowController& window) { return window.contentCase_; }
    static QCheckBox* contentRegexBox(const SearchWindowController& window) { return window.contentRegex_; }
    static QCheckBox* subfoldersBox(const SearchWindowController& window) { return window.subfolders_; }
    static QCheckBox* hiddenBox(const SearchWindowController& window) { return window.hidden_; }
    static QCheckBox* foldersTooBox(const SearchWindowController& window) { return window.foldersToo_; }
    static QCheckBox* useIndexBox(const SearchWindowController& window) { return window.useIndex_; }
    static QLineEdit* minSizeField(const SearchWindowController& window) { return window.minSize_; }
    static QLineEdit* maxSizeField(const SearchWindowController& window) { return window.maxSize_; }
    static QCheckBox* afterBox(const SearchWindowController& window) { return window.afterBox_; }
    static QCheckBox* beforeBox(const SearchWindowController& window) { return window.beforeBox_; }
    static QDateEdit* beforePicker(const SearchWindowController& window) { return window.beforePicker_; }
    static QPushButton* browseButton(const SearchWindowController& window) { return window.browseButton_; }
    static QPushButton* startButton(const SearchWindowController& window) { return window.startButton_; }
    static QPushButton* stopButton(const SearchWindowController& window) { return window.stopButton_; }
    static QPushButton* resetButton(const SearchWindowController& window) { return window.resetButton_; }
    static QLabel* statusLabel(const SearchWindowController& window) { return window.status_; }
    static QLabel* folderLabel(const SearchWindowController& window) { return window.folderLabel_; }
    // Returned as a plain QWidget, so a test is limited to what the base class offers, such as
    // whether the row is visible.
    static QWidget* progressRow(const SearchWindowController& window) { return window.progressRow_; }
    static QuickLookTableView* table(const SearchWindowController& window) { return window.table_; }
    static QLineEdit* smartField(const SearchWindowController& window) { return window.smartField_; }
    static QPushButton* smartButton(const SearchWindowController& window) { return window.smartButton_; }
    static QLabel* smartHint(const SearchWindowController& window) { return window.smartHint_; }
    static QLabel* chipLabel(const SearchWindowController& window) { return window.chipLabel_; }
    // Like the progress row this comes back as a QWidget, which is enough to ask whether it is
    // shown.
    static QWidget* smartSpinner(const SearchWindowController& window) { return window.smartSpinner_; }
};

}  // namespace skerro
