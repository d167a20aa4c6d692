/*
 * Creates recovery records, moves them between states and converts them to and from JSON. There
 * are two ways out: to_json builds a JSON tree, while encoded writes the journal's bytes directly
 * through RecordWriter; both have to produce the same fields. There is one way in: decoded parses
 * the bytes and from_json checks each field. Kind and state are held as text, with two tables
 * translating between the enumerations and their texts. Paths and other texts may hold bytes that
 * are not UTF-8, so these travel as a displayable text plus a base64 copy.
 */
#include "engine/SafeCopyRecord.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/DuvaneError.h"
#include "platform/Base64.h"
#include "platform/Localizer.h"
#include "platform/TextHelpers.h"

namespace skerro {

namespace {

// Serves both directions of the kind lookup. These texts are stored in records, so changing one
// makes existing records unrecognizable to kindFromRawValue. The array size has to grow with the
// list: a size larger than the list would leave entries with an empty text, which an empty string
// would match.
constexpr std::array<std::pair<SafeCopyRecord::Kind, std::string_view>, 10> kindTexts{{
    {SafeCopyRecord::Kind::copy, "copy"},
    {SafeCopyRecord::Kind::move, "move"},
    {SafeCopyRecord::Kind::copyPackage, "copyPackage"},
    {SafeCopyRecord::Kind::nativeMove, "nativeMove"},
    {SafeCopyRecord::Kind::createDirectory, "createDirectory"},
    {SafeCopyRecord::Kind::removeEmptyDirectory, "removeEmptyDirectory"},
    {SafeCopyRecord::Kind::trash, "trash"},
    {SafeCopyRecord::Kind::syncTrash, "syncTrash"},
    {SafeCopyRecord::Kind::rename, "rename"},
    {SafeCopyRecord::Kind::unpack, "unpack"},
}};

// The same arrangement for states. The texts of the four finished states are repeated in
// isFinishedState and must stay equal to the ones here.
constexpr std::array<std::pair<SafeCopyRecord::State, std::string_view>, 23> stateTexts{{
    {SafeCopyRecord::State::planned, "planned"},
    {SafeCopyRecord::State::copying, "copying"},
    {SafeCopyRecord::State::verifying, "verifying"},
    {SafeCopyRecord::State::ready, "ready"},
    {SafeCopyRecord::State::backupPending, "backupPending"},
    {SafeCopyRecord::State::backupVerified, "backupVerified"},
    {SafeCopyRecord::State::commitPending, "commitPending"},
    {SafeCopyRecord::State::destinationCommitted, "destinationCommitted"},
    {SafeCopyRecord::State::sourceRemovalPending, "sourceRemovalPending"},
    {SafeCopyRecord::State::sourceQuarantined, "sourceQuarantined"},
    {SafeCopyRecord::State::sourceRemoved, "sourceRemoved"},
    {SafeCopyRecord::State::sourceRestorePending, "sourceRestorePending"},
    {SafeCopyRecord::State::trashPending, "trashPending"},
    {SafeCopyRecord::State::renameStagePending, "renameStagePending"},
    {SafeCopyRecord::State::renameStaged, "renameStaged"},
    {SafeCopyRecord::State::renamePublishPending, "renamePublishPending"},
    {SafeCopyRecord::State::renamePublished, "renamePublished"},
    {SafeCopyRecord::State::backupDeletionPending, "backupDeletionPending"},
    {SafeCopyRecord::State::recoveryRequired, "recoveryRequired"},
    {SafeCopyRecord::State::completed, "completed"},
    {SafeCopyRecord::State::failed, "failed"},
    {SafeCopyRecord::State::cancelled, "cancelled"},
    {SafeCopyRecord::State::reconciled, "reconciled"},
}};

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double referenceDateOffset = 978307200.0;

// Uses the library's own exception type so that decoded can catch field errors and parse errors
// with a single handler. Being noreturn, it lets callers dereference a value right after the check
// that guards it.
[[noreturn]] void throwDecodeError(const std::string& detail, const nlohmann::json* context = nullptr) {
    throw nlohmann::json::type_error::create(302, "recovery record: " + detail, context);
}

// Texts are bytes; invalid UTF-8 goes out as displayable text plus its exact bytes.
void putText(nlohmann::json& json, const std::string& key, const std::string& text) {
    // A source named "a" followed by the byte 0xFF, for example, gives a displayable "source" and
    // a "sourceBytes" holding the base64 of both original bytes. Valid text gets no second key.
    if (isValidUTF8(text)) {
        json[key] = text;
        return;
    }
    json[key] = sanitizedUTF8(text);
    json[key + "Bytes"] = base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The exact bytes take precedence over the displayable text, which may have lost information. A
// missing or null key means no value, but a value of the wrong type is an error, so damage is not
// mistaken for absence.
std::optional<std::string> textValue(const nlohmann::json& json, const std::string& key) {
    auto bytesIt = json.find(key + "Bytes");
    if (bytesIt != json.end() && !bytesIt->is_null()) {
        if (!bytesIt->is_string()) throwDecodeError(key + "Bytes is not a string", &*bytesIt);
        auto bytes = base64Decode(bytesIt->get_ref<const std::string&>());
        if (!bytes) throwDecodeError(key + "Bytes is not base64", &*bytesIt);
        // putText writes the two keys together, so bytes standing alone mark a damaged record even
        // though the displayable text would not be used.
        if (!json.contains(key)) throwDecodeError(key + "Bytes without " + key);
        return std::string(bytes->begin(), bytes->end());
    }
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throwDecodeError(key + " is not a string", &*it);
    return it->get<std::string>();
}

std::string requiredRecordText(const nlohmann::json& json, const std::string& key) {
    auto text = textValue(json, key);
    if (!text) throwDecodeError("missing " + key);
    return *text;
}

Uuid uuidValue(const nlohmann::json& value, const std::string& key) {
    if (!value.is_string()) throwDecodeError(key + " is not a string", &value);
    auto uuid = Uuid::fromString(value.get_ref<const std::string&>());
    if (!uuid) throwDecodeError(key + " is not a UUID", &value);
    return *uuid;
}

// An empty optional leaves its key out altogether instead of writing null; the readers below
// accept both forms.
template <typename Value>
void putOptional(nlohmann::json& json, const char* key, const std::optional<Value>& value) {
    if (value) json[key] = *value;
}

// The result has three outcomes: true, false and not recorded. Callers must keep the last apart
// from false.
std::optional<bool> optionalBool(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_boolean()) throwDecodeError(std::string(key) + " is not a Boolean", &*it);
    return it->get<bool>();
}

std::optional<SafeFileIdentity> optionalIdentity(const nlohmann::json& json, const char* key) {
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    return it->get<SafeFileIdentity>();
}

std::optional<std::filesystem::path> optionalPath(const nlohmann::json& json, const char* key) {
    auto text = textValue(json, key);
    if (!text) return std::nullopt;
    return std::filesystem::path(*text);
}

}  // namespace

std::string_view SafeCopyRecord::rawValue(Kind kind) {
    for (const auto& [value, text] : kindTexts)
        if (value == kind) return text;
    // Reached only by a value that is not in the table; the empty text then matches no entry on
    // the way back.
    return {};
}

std::string_view SafeCopyRecord::rawValue(State state) {
    for (const auto& [value, text] : stateTexts)
        if (value == state) return text;
    return {};
}

std::optional<SafeCopyRecord::Kind> SafeCopyRecord::kindFromRawValue(std::string_view text) {
    for (const auto& [value, raw] : kindTexts)
        if (raw == text) return value;
    return std::nullopt;
}

std::optional<SafeCopyRecord::State> SafeCopyRecord::stateFromRawValue(std::string_view text) {
    for (const auto& [value, raw] : stateTexts)
        if (raw == text) return value;
    return std::nullopt;
}

// Works on the stored text rather than on State, so a text the table does not know counts as
// unfinished.
bool SafeCopyRecord::isFinishedState(std::string_view state) {
    return state == "completed" || state == "failed" || state == "cancelled" || state == "reconciled";
}

// Cut to whole microseconds, the precision dateFromSecondsSinceReferenceDate restores, so that a
// time set here is not finer than what a decoded record can hold.
Date SafeCopyRecord::now() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// Gives every record its own random id, while operationID comes from the caller and can be shared
// by several records. The optional fields stay as the record's defaults leave them.
SafeCopyRecord SafeCopyRecord::make(Kind kind, const Uuid& operationID, std::filesystem::path source,
                                    std::filesystem::path destination) {
    SafeCopyRecord record;
    record.id = Uuid::random();
    record.operationID = operationID;
    record.source = std::move(source);
    record.destination = std::move(destination);
    record.kind = std::string(rawValue(kind));
    record.updated = now();
    record.state = std::string(rawValue(State::planned));
    return record;
}

// Replaces the note along with the state, so passing no note erases the previous one. Only the
// object in memory changes; storing it is up to the caller.
void SafeCopyRecord::setState(State value, std::optional<std::string> newNote) {
    state = std::string(rawValue(value));
    updated = now();
    note = std::move(newNote);
}

// Dates before 2001 come out negative: the start of 1970 gives -978307200.
double secondsSinceReferenceDate(Date date) { return secondsSince1970(date) - referenceDateOffset; }

// Adds the offset back before rounding: 0.25 becomes 978307200250000 microseconds since 1970.
// Rounding rather than truncating matters because a decimal fraction is seldom exact in a double
// and could otherwise land one microsecond early.
Date dateFromSecondsSinceReferenceDate(double seconds) {
    // Whole microseconds, rounded: the precision records are written with.
    double micros = std::round((seconds + referenceDateOffset) * 1e6);
    return Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(static_cast<std::int64_t>(micros))));
}

// A field added here must also be added to from_json and, at its sorted place, to encoded. The
// order of the statements does not matter in this function, because the JSON object sorts its keys
// itself.
void to_json(nlohmann::json& json, const SafeCopyRecord& record) {
    json = nlohmann::json::object();
    json["schema"] = record.schema;
    json["id"] = record.id.uuidString();
    json["operationID"] = record.operationID.uuidString();
    putText(json, "source", record.source.string());
    putText(json, "destination", record.destination.string());
    putText(json, "kind", record.kind);
    if (record.queueJobID) json["queueJobID"] = record.queueJobID->uuidString();
    if (record.syncProfileName) putText(json, "syncProfileName", *record.syncProfileName);
    putOptional(json, "verificationEnabled", record.verificationEnabled);
    putOptional(json, "backupEnabled", record.backupEnabled);
    putOptional(json, "temporaryIdentity", record.temporaryIdentity);
    json["updated"] = secondsSinceReferenceDate(record.updated);
    putText(json, "state", record.state);
    if (record.temporary) putText(json, "temporary", record.temporary->string());
    if (record.quarantine) putText(json, "quarantine", record.quarantine->string());
    if (record.trashPath) putText(json, "trashPath", record.trashPath->string());
    if (record.backup) putText(json, "backup", record.backup->string());
    if (record.backupDigest) putText(json, "backupDigest", *record.backupDigest);
    if (record.displacedDigest) putText(json, "displacedDigest", *record.displacedDigest);
    if (record.digest) putText(json, "digest", *record.digest);
    putOptional(json, "sourceIdentity", record.sourceIdentity);
    putOptional(json, "destinationIdentity", record.destinationIdentity);
    putOptional(json, "backupIdentity", record.backupIdentity);
    if (record.note) putText(json, "note", *record.note);
}

// Fields are assigned one after another, so an exception leaves the target partly filled and it
// must then be discarded. decoded meets this by reading into a fresh record. Unknown keys are
// ignored.
void from_json(const nlohmann::json& json, SafeCopyRecord& record) {
    if (!json.is_object()) throwDecodeError("not an object", &json);
    const nlohmann::json& schema = json.at("schema");
    if (!schema.is_number_integer()) throwDecodeError("schema is not an integer", &schema);
    std::int64_t schemaValue = schema.get<std::int64_t>();
    if (schemaValue < INT32_MIN || schemaValue > INT32_MAX) throwDecodeError("schema out of range", &schema);
    record.schema = static_cast<int>(schemaValue);
    record.id = uuidValue(json.at("id"), "id");
    record.operationID = uuidValue(json.at("operationID"), "operationID");
    record.source = requiredRecordText(json, "source");
    record.destination = requiredRecordText(json, "destination");
    // Kind and state are taken as text without a table lookup, so a record with an unfamiliar kind
    // or state still decodes and keeps that text when encoded again.
    record.kind = requiredRecordText(json, "kind");
    auto queueJobID = json.find("queueJobID");
    record.queueJobID = queueJobID == json.end() || queueJobID->is_null()
                            ? std::nullopt
                            : std::optional<Uuid>(uuidValue(*queueJobID, "queueJobID"));
    record.syncProfileName = textValue(json, "syncProfileName");
    record.verificationEnabled = optionalBool(json, "verificationEnabled");
    record.backupEnabled = optionalBool(json, "backupEnabled");
    record.temporaryIdentity = optionalIdentity(json, "temporaryIdentity");
    const nlohmann::json& updated = json.at("updated");
    // Infinity and NaN have to be stopped here, because the date conversion casts the number to an
    // integer, which is undefined for them.
    if (!updated.is_number() || !std::isfinite(updated.get<double>()))
        throwDecodeError("updated is not a number", &updated);
    record.updated = dateFromSecondsSinceReferenceDate(updated.get<double>());
    record.state = requiredRecordText(json, "state");
    record.temporary = optionalPath(json, "temporary");
    record.quarantine = optionalPath(json, "quarantine");
    record.trashPath = optionalPath(json, "trashPath");
    record.backup = optionalPath(json, "backup");
    record.backupDigest = textValue(json, "backupDigest");
    record.displacedDigest = textValue(json, "displacedDigest");
    record.digest = textValue(json, "digest");
    record.sourceIdentity = optionalIdentity(json, "sourceIdentity");
    record.destinationIdentity = optionalIdentity(json, "destinationIdentity");
    record.backupIdentity = optionalIdentity(json, "backupIdentity");
    record.note = textValue(json, "note");
}

namespace {

// The journal's bytes written straight from the fields, exactly as the compact dump of to_json's
// object gives them with "/" escaped afterwards: keys in byte order (the order of the object's
// std::map), numbers as nlohmann::json prints them, strings escaped as it escapes them. A record is
// encoded at every state it enters, and a JSON tree per record cost more than writing its file;
// SafeCopyRecordTest holds the two forms byte for byte together.
class RecordWriter {
public:
    // Keeps a reference and only appends, so the string must outlive the writer and may already
    // hold text.
    explicit RecordWriter(std::string& out) : out_(out) {}

    // The first key opens the object and later ones are preceded by a comma: "id" gives {"id": at
    // first and ,"id": afterwards. Names are written without escaping, so they must be plain
    // literals. Each call must be followed by exactly one value.
    void key(std::string_view name) {
        out_ += first_ ? '{' : ',';
        first_ = false;
        out_ += '"';
        out_ += name;
        out_ += "\":";
    }
    // Bytes from 0x80 up pass through unchanged, so the text must already be valid UTF-8;
    // textField sees to that for record texts. Slashes are escaped here too, including those that
    // occur in base64.
    void string(std::string_view text) {
        out_ += '"';
        for (const char c : text) {
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '/': out_ += "\\/"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                default:
                    if (static_cast<unsigned char>(c) < 0x20) {
                        static constexpr char digits[] = "0123456789abcdef";
                        out_ += "\\u00";
                        out_ += digits[static_cast<unsigned char>(c) >> 4];
                        out_ += digits[static_cast<unsigned char>(c) & 0x0F];
                    } else {
                        out_ += c;
                    }
            }
        }
        out_ += '"';
    }
    // putText's form: a text that is not valid UTF-8 goes out displayable, its bytes beside it
    // under the key with "Bytes" appended, which sorts right after the key itself.
    void textField(std::string_view name, std::string_view value) {
        key(name);
        if (isValidUTF8(value)) {
            string(value);
            return;
        }
        string(sanitizedUTF8(value));
        // The second key is put together by hand to avoid building a joined string. The comma is
        // always right, since key has just written the first one. "sourceBytes" also sorts before
        // "sourceIdentity", so the byte order holds.
        out_ += ",\"";
        out_ += name;
        out_ += "Bytes\":";
        string(base64Encode(reinterpret_cast<const std::uint8_t*>(value.data()), value.size()));
    }
    template <typename Integer>
    void integer(Integer value) {
        // Enough for a 64-bit integer, which needs at most 20 characters. to_chars adds no
        // terminating zero, so the length is taken from the returned end.
        char digits[24];
        const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        out_.append(digits, static_cast<std::size_t>(end - digits));
    }
    void number(double value) {
        // JSON has no infinity or NaN, and the library's dump writes null for them as well.
        // from_json refuses a null "updated".
        if (!std::isfinite(value)) {
            out_ += "null";
            return;
        }
        // nlohmann::json's own shortest form, so the bytes are those its dump writes.
        char digits[64];
        // This function belongs to the library's internal namespace, so check it when upgrading
        // nlohmann::json. It keeps a decimal point in whole numbers, writing 5.0 rather than 5,
        // which std::to_chars would not do.
        const char* end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
        out_.append(digits, static_cast<std::size_t>(end - digits));
    }
    void boolean(bool value) { out_ += value ? "true" : "false"; }
    // An absent identity writes neither key nor value, matching putOptional.
    void identity(std::string_view name, const std::optional<SafeFileIdentity>& value) {
        if (!value) return;
        key(name);
        // The nested object needs its own first_ flag, so that its first key writes an opening
        // brace while the outer writer goes on with commas. Both append to the same string, so
        // inner must be closed before the outer writer is used again.
        RecordWriter inner(out_);
        inner.key("changedNanos");
        inner.integer(value->changedNanos);
        inner.key("changedSeconds");
        inner.integer(value->changedSeconds);
        inner.key("device");
        inner.integer(value->device);
        inner.key("inode");
        inner.integer(value->inode);
        inner.key("mode");
        inner.integer(value->mode);
        inner.key("modifiedNanos");
        inner.integer(value->modifiedNanos);
        inner.key("modifiedSeconds");
        inner.integer(value->modifiedSeconds);
        inner.key("size");
        inner.integer(value->size);
        // Zero stands for no volume and is left out, so an identity without one has eight keys
        // instead of nine.
        if (value->volume != 0) {
            inner.key("volume");
            inner.integer(value->volume);
        }
        inner.close();
    }
    void uuid(std::string_view name, const Uuid& value) {
        key(name);
        string(value.uuidString());
    }
    // If no key was written, the opening brace is still missing and both are added. Call it once,
    // after the last value.
    void close() { out_ += first_ ? "{}" : "}"; }

private:
    std::string& out_;
    bool first_ = true;
};

}  // namespace

// The order of the statements is the order of the keys in the output, so a new field must be
// placed by byte order: "digest" precedes "displacedDigest" because g sorts before s, and
// "backupDigest" precedes "backupEnabled". Absent optionals are skipped entirely.
std::string SafeCopyRecord::encoded() const {
    std::string out;
    // Only a starting capacity that spares repeated reallocation; longer records still grow the
    // string.
    out.reserve(1024);
    RecordWriter json(out);
    if (backup) json.textField("backup", backup->native());
    if (backupDigest) json.textField("backupDigest", *backupDigest);
    if (backupEnabled) {
        json.key("backupEnabled");
        json.boolean(*backupEnabled);
    }
    json.identity("backupIdentity", backupIdentity);
    json.textField("destination", destination.native());
    json.identity("destinationIdentity", destinationIdentity);
    if (digest) json.textField("digest", *digest);
    if (displacedDigest) json.textField("displacedDigest", *displacedDigest);
    json.uuid("id", id);
    json.textField("kind", kind);
    if (note) json.textField("note", *note);
    json.uuid("operationID", operationID);
    if (quarantine) json.textField("quarantine", quarantine->native());
    if (queueJobID) json.uuid("queueJobID", *queueJobID);
    json.key("schema");
    json.integer(schema);
    json.textField("source", source.native());
    json.identity("sourceIdentity", sourceIdentity);
    json.textField("state", state);
    if (syncProfileName) json.textField("syncProfileName", *syncProfileName);
    if (temporary) json.textField("temporary", temporary->native());
    json.identity("temporaryIdentity", temporaryIdentity);
    if (trashPath) json.textField("trashPath", trashPath->native());
    json.key("updated");
    // Goes through the same conversion as to_json, so both forms start from an identical double.
    json.number(secondsSinceReferenceDate(updated));
    if (verificationEnabled) {
        json.key("verificationEnabled");
        json.boolean(*verificationEnabled);
    }
    json.close();
    return out;
}

// Malformed JSON, a missing key and a field of the wrong type all raise exceptions of the library
// and end as one localized error without the detail. Other exceptions, such as running out of
// memory, pass through unchanged.
SafeCopyRecord SafeCopyRecord::decoded(std::string_view bytes) {
    try {
        return nlohmann::json::parse(bytes).get<SafeCopyRecord>();
    } catch (const nlohmann::json::exception&) {
        throw DuvaneError::general(localized("Invalid recovery record."));
    }
}

}  // namespace skerro
