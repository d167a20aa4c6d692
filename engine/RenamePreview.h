#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "engine/SafeFileIdentity.h"

namespace skerro {

// One planned rename of one file: where it is, the name it has and the name it is to get, and why it
// cannot get it (if it cannot). Made by makeRenamePreview (RenameMask.h) or by a caller that renames
// one item; carried out by performRename (RenameEngine.h), which refuses the whole list while any
// preview has a problem and refuses a file whose identity no longer matches the reviewed one.
struct RenamePreview {
    class Problem {
    public:
        enum class Kind { regexError, invalidName, sourceChanged, duplicateTarget, targetExists };

        // The search pattern did not compile; the message is the compiler's.
        static Problem regexError(std::string message) { return Problem(Kind::regexError, std::move(message)); }
        static Problem invalidName() { return Problem(Kind::invalidName); }
        static Problem sourceChanged() { return Problem(Kind::sourceChanged); }
        static Problem duplicateTarget() { return Problem(Kind::duplicateTarget); }
        static Problem targetExists() { return Problem(Kind::targetExists); }

        Kind kind() const { return kind_; }
        // The regular-expression message; empty for the other kinds.
        const std::string& message() const { return message_; }
        // What the multi-rename window shows in the status column, localized.
        std::string statusText() const;

        // Same kind and, for regexError, the same message.
        friend bool operator==(const Problem&, const Problem&) = default;

    private:
        explicit Problem(Kind kind, std::string message = {}) : kind_(kind), message_(std::move(message)) {}
        Kind kind_;
        std::string message_;
    };

    std::filesystem::path source;
    std::string oldName;  // bytes, as the file system has them
    std::string newName;
    std::optional<Problem> problem;
    std::optional<SafeFileIdentity> reviewedIdentity;

    // An unchanged preview (same name, byte for byte) is skipped by the rename.
    bool isUnchanged() const { return oldName == newName; }
    // The problem's status text, else "unchanged" or "OK", localized.
    std::string statusText() const;

    friend bool operator==(const RenamePreview&, const RenamePreview&) = default;
};

}  // namespace skerro
