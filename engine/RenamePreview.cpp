/*
 * Turns the outcome of a planned rename into localized status text. A problem wins over the
 * comparison of names, and a pattern error shows its own stored message instead of a localized
 * phrase.
 */
#include "engine/RenamePreview.h"

#include "platform/Localizer.h"

namespace skerro {

std::string RenamePreview::Problem::statusText() const {
    switch (kind_) {
        case Kind::regexError: return message_;
        case Kind::invalidName: return localized("invalid name");
        case Kind::sourceChanged: return localized("Source changed or missing");
        case Kind::duplicateTarget: return localized("duplicate name");
        case Kind::targetExists: return localized("name already exists");
    }
    return {};
}

std::string RenamePreview::statusText() const {
    if (problem) return problem->statusText();
    return isUnchanged() ? localized("unchanged") : localized("OK");
}

}  // namespace skerro
