/*
 * Turns what happens to the filter field into calls of the owner's hooks, keeping an open flag and
 * the text between them. Opening and closing both set that state before a hook runs, so a hook
 * that reads it back sees the new values.
 */
#include "panels/PanelQuickFilter.h"

namespace skerro {

void PanelQuickFilter::setVisible(bool visible) {
    if (!visible) {
        close(false);
        return;
    }
    visible_ = true;
    if (hooks_.changed) hooks_.changed();
    if (hooks_.focusField) hooks_.focusField();
}

void PanelQuickFilter::toggle() {
    if (!visible_) {
        setVisible(true);
        return;
    }
    close(true);
    if (hooks_.focusTable) hooks_.focusTable();
}

void PanelQuickFilter::close(bool refilter) {
    visible_ = false;
    text_.clear();
    if (refilter) {
        if (hooks_.filter) hooks_.filter({});
    } else if (hooks_.cleared) {
        hooks_.cleared();
    }
    if (hooks_.changed) hooks_.changed();
}

void PanelQuickFilter::textDidChange(std::string text) {
    text_ = text;
    if (hooks_.filter) hooks_.filter(std::move(text));
}

bool PanelQuickFilter::command(PanelFieldCommand command) {
    switch (command) {
        case PanelFieldCommand::cancel: toggle(); return true;
        case PanelFieldCommand::insertNewline:
        case PanelFieldCommand::moveDown:
            if (hooks_.focusTable) hooks_.focusTable();
            return true;
        case PanelFieldCommand::other: return false;
    }
    return false;
}

void PanelQuickFilter::showTabFilter(const std::string& filter) {
    // Stored first because opening calls the changed hook, which may read the text; an empty
    // filter goes through close(false) and so calls cleared.
    text_ = filter;
    setVisible(!filter.empty());
}

}  // namespace skerro
