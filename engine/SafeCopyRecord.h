#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "engine/SafeFileIdentity.h"
#include "platform/Clock.h"
#include "platform/Uuid.h"

namespace skerro {

// One item of a protected operation in the journal (one file copied, one folder created, one item
// trashed, ...). Before each step that changes the file system the writer stores the state of the
// step about to happen; a record that is not finished therefore says which step may have been
// interrupted, on which paths, and what the items looked like.
struct SafeCopyRecord {
    // Operation kinds; stored as their raw texts. A kind text this version does not know is kept.
    enum class Kind {
        copy,
        move,
        copyPackage,
        nativeMove,
        createDirectory,
        removeEmptyDirectory,
        trash,
        syncTrash,
        rename,
        unpack
    };

    // States; stored as their raw texts. Any text other than the four finished ones, including texts
    // this version does not know, means the record is unfinished.
    enum class State {
        planned,
        copying,
        verifying,
        ready,
        backupPending,
        backupVerified,
        commitPending,
        destinationCommitted,
        sourceRemovalPending,
        sourceQuarantined,
        sourceRemoved,
        sourceRestorePending,
        trashPending,
        renameStagePending,
        renameStaged,
        renamePublishPending,
        renamePublished,
        backupDeletionPending,
        recoveryRequired,
        completed,
        failed,
        cancelled,
        reconciled,
    };

    static std::string_view rawValue(Kind kind);
    static std::string_view rawValue(State state);
    static std::optional<Kind> kindFromRawValue(std::string_view text);
    static std::optional<State> stateFromRawValue(std::string_view text);
    // "completed", "failed", "cancelled" and "reconciled".
    static bool isFinishedState(std::string_view state);

    int schema = 1;
    Uuid id;
    Uuid operationID;
    std::filesystem::path source;       // absolute; a trash record's trashed item
    std::filesystem::path destination;  // absolute; a trash record's own path again
    std::string kind;
    std::optional<Uuid> queueJobID;
    std::optional<std::string> syncProfileName;
    std::optional<bool> verificationEnabled;
    std::optional<bool> backupEnabled;
    std::optional<SafeFileIdentity> temporaryIdentity;
    Date updated;
    std::string state;
    std::optional<std::filesystem::path> temporary;   // ".skerro-<id>.part" beside the destination
    std::optional<std::filesystem::path> quarantine;  // ".skerro-<id>.move" beside the source
    std::optional<std::filesystem::path> trashPath;
    std::optional<std::filesystem::path> backup;  // the vault item
    std::optional<std::string> backupDigest;
    std::optional<std::string> displacedDigest;
    std::optional<std::string> digest;
    std::optional<SafeFileIdentity> sourceIdentity;
    std::optional<SafeFileIdentity> destinationIdentity;
    std::optional<SafeFileIdentity> backupIdentity;
    std::optional<std::string> note;

    // The current time as records keep it: whole microseconds, which survive the trip through JSON.
    static Date now();

    // A fresh record in "planned": schema 1, a new id, `updated` now, every optional field absent.
    static SafeCopyRecord make(Kind kind, const Uuid& operationID, std::filesystem::path source,
                               std::filesystem::path destination);

    bool isFinished() const { return isFinishedState(state); }
    bool hasKind(Kind value) const { return kind == rawValue(value); }
    bool hasState(State value) const { return state == rawValue(value); }

    // A state change: `updated` becomes now and `note` is replaced (an ordinary step clears it, a
    // failure state carries the error's text).
    void setState(State value, std::optional<std::string> newNote = std::nullopt);

    // The file name of the record in the journal and of its vault item.
    std::string idText() const { return id.uuidString(); }
    // The hidden working names beside the item: ".skerro-<id>.part" and ".skerro-<id>.move".
    std::string partName() const { return ".skerro-" + idText() + ".part"; }
    std::string moveName() const { return ".skerro-" + idText() + ".move"; }

    // The journal file's bytes: compact JSON, "/" written as "\/", absent optional fields left out.
    std::string encoded() const;
    // Parses a journal file's bytes; throws DuvaneError "Invalid recovery record." when the bytes are
    // not a record (schema and file name are checked by the store, which knows the name).
    static SafeCopyRecord decoded(std::string_view bytes);

    friend bool operator==(const SafeCopyRecord&, const SafeCopyRecord&) = default;
};

// JSON form. Texts that are not valid UTF-8 (paths and link targets are bytes) are written as their
// displayable text (invalid bytes as U+FFFD) plus the exact bytes in base64 under the key with
// "Bytes" appended ("source" and "sourceBytes"); readers take the bytes when they are there.
void to_json(nlohmann::json& json, const SafeCopyRecord& record);
void from_json(const nlohmann::json& json, SafeCopyRecord& record);

// Seconds since 2001-01-01 00:00:00 UTC, the form of `updated`.
double secondsSinceReferenceDate(Date date);
Date dateFromSecondsSinceReferenceDate(double seconds);

}  // namespace skerro
