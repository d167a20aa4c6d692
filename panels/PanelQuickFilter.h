#pragma once

#include <functional>
#include <string>
#include <utility>

namespace skerro {

// Editing commands of the panel's text fields (the quick filter field, the path field).
enum class PanelFieldCommand { cancel, insertNewline, moveDown, other };

// The quick filter field of a panel: whether it is open and the text it shows, which becomes the
// current tab's filter as it is typed. Closing the field empties the filter. The tab's filter itself
// and the rows belong to the owner, which hears of every change through its hooks. Main thread only.
class PanelQuickFilter {
public:
    // What the owner does for the field; every hook may be empty.
    struct Hooks {
        // The current tab's filter becomes the text; the cursor and the marks stay on their names.
        std::function<void(std::string filter)> filter;
        // The field closed as a tab without a filter is shown: the tab's filter is emptied, the rows stay.
        std::function<void()> cleared;
        // The field opened, closed or shows another text.
        std::function<void()> changed;
        // The keyboard focus is to go to the field, or back to the file table.
        std::function<void()> focusField;
        std::function<void()> focusTable;
    };

    void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

    bool isVisible() const { return visible_; }
    // The field's text (which may differ from the tab's filter after a mask typed in the path).
    const std::string& text() const { return text_; }

    // Opens the closed field; closes the open one, emptying the filter.
    void toggle();
    // The field's text changed: it becomes the tab's filter at once.
    void textDidChange(std::string text);
    // An editing command of the field; true when handled.
    bool command(PanelFieldCommand command);

    // Another tab is shown: the field shows its filter and is open exactly when there is one.
    void showTabFilter(const std::string& filter);
    // Another folder is shown: the field forgets its text; the owner tells the views.
    void forgetText() { text_.clear(); }

private:
    void setVisible(bool visible);
    // Hides the field and empties its text; `refilter` shows every row again, else only the tab's
    // filter is emptied.
    void close(bool refilter);

    Hooks hooks_;
    bool visible_ = false;
    std::string text_;
};

}  // namespace skerro
