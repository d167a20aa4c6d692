/*
 * Pins down the text form of a safe-copy journal record: records are built, encoded to JSON,
 * decoded again and compared as whole values. Two builders supply most inputs, one with just the
 * required fields and one with the optional ones filled in too, and the tests then change single
 * fields. The expected text comes from literals or from a second encoding through a JSON tree, so
 * a mistake shared by writer and reader still shows. The last tests leave JSON aside and check the
 * state and kind texts, a freshly made record and the effect of a state change.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/DuvaneError.h"
#include "engine/SafeCopyRecord.h"

using namespace skerro;

namespace {

// The result of fromString is dereferenced unchecked during static initialization, so both
// literals must stay valid UUIDs.
const Uuid recordID = *Uuid::fromString("0F8FAD5B-D9CB-469F-A165-70867728950E");
const Uuid operationID = *Uuid::fromString("7C9E6679-7425-40DE-944B-E07FC1F90AE7");

// Leaves schema at its default, which the encoded text shows as 1. The time 12.5 is exact in
// binary, so its JSON text is exactly 12.5.
SafeCopyRecord minimalRecord() {
    SafeCopyRecord record;
    record.id = recordID;
    record.operationID = operationID;
    record.source = "/a/x";
    record.destination = "/b/x";
    record.kind = "copy";
    record.state = "planned";
    record.updated = dateFromSecondsSinceReferenceDate(12.5);
    return record;
}

SafeCopyRecord fullRecord() {
    SafeCopyRecord record = minimalRecord();
    record.kind = "move";
    // A new random id on each call makes two fullRecord() results differ, so a comparison has to
    // use copies of one result.
    record.queueJobID = Uuid::random();
    record.syncProfileName = "Fotos → Archiv";
    record.verificationEnabled = true;
    record.backupEnabled = false;
    // The octal number carries file type and permissions: 0100600 is a regular file, while 040755
    // and 0120777 further down are a folder and a symbolic link. The remaining numbers all differ,
    // so a swapped pair of fields cannot go unnoticed.
    record.temporaryIdentity = SafeFileIdentity{1, 2, 3, 0100600, 4, 5, 6, 7};
    record.updated = dateFromSecondsSinceReferenceDate(757382400.123456);
    record.state = "sourceQuarantined";
    record.temporary = "/b/.skerro-0F8FAD5B-D9CB-469F-A165-70867728950E.part";
    record.quarantine = "/a/.skerro-0F8FAD5B-D9CB-469F-A165-70867728950E.move";
    record.trashPath = "/home/u/.local/share/Trash/files/x";
    record.backup = "/v/0F8FAD5B-D9CB-469F-A165-70867728950E";
    record.backupDigest = "link:../target";
    record.displacedDigest = std::string(64, 'a');
    record.digest = "package-v1:" + std::string(64, 'b');
    record.sourceIdentity = SafeFileIdentity{8, 9, 10, 040755, 11, 12, 13, 14};
    record.destinationIdentity = SafeFileIdentity{15, 16, 17, 0120777, 18, 19, 20, 21};
    record.backupIdentity = SafeFileIdentity{22, 23, 24, 0100644, 25, 26, 27, 28};
    record.note = "Ä note";
    return record;
}

}  // namespace

TEST(SafeCopyRecordTest, MinimalRecordEncodesTheEightRequiredKeysCompactlyWithEscapedSlashes) {
    // The literal fixes the key order (alphabetical), the absence of spaces and the "\/" spelling;
    // unset optional fields must leave no key behind, not even a null.
    EXPECT_EQ(minimalRecord().encoded(),
              R"({"destination":"\/b\/x","id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"copy",)"
              R"("operationID":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","schema":1,"source":"\/a\/x",)"
              R"("state":"planned","updated":12.5})");
}

TEST(SafeCopyRecordTest, EveryFieldSurvivesTheFileFormExactly) {
    SafeCopyRecord record = fullRecord();
    std::string bytes = record.encoded();
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_NE(bytes.find("\"note\":\"Ä note\""), std::string::npos) << "non-ASCII stays UTF-8: " << bytes;
    EXPECT_EQ(bytes.find("Bytes\""), std::string::npos) << "valid UTF-8 needs no byte copy: " << bytes;
    // Eight required keys plus the sixteen optional ones set by fullRecord() make 24; a new
    // optional field set there has to raise this number.
    EXPECT_EQ(nlohmann::json::parse(bytes).size(), 24u);
    EXPECT_EQ(SafeCopyRecord::decoded(bytes), record);
}

// The journal's bytes are written straight from the fields; journals already on disk were written
// through a JSON tree (to_json, compact dump, "/" escaped). Both forms must be the same bytes, and
// the reader must take them back to the same record, for every kind of field a record can hold.
TEST(SafeCopyRecordTest, TheDirectEncodingIsByteForByteTheJsonTreesForm) {
    // nlohmann's dump() leaves "/" alone, so a backslash is put before each one: "/a/x" becomes
    // "\/a\/x". Slashes occur only inside JSON strings, which keeps the result valid. dump() also
    // throws on invalid UTF-8, so the conversion to a tree must already have replaced such bytes.
    const auto treeForm = [](const SafeCopyRecord& record) {
        const nlohmann::json json = record;
        std::string escaped;
        for (const char c : json.dump()) {
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        return escaped;
    };
    struct Case {
        const char* what;
        SafeCopyRecord record;
    };
    std::vector<Case> cases{{"minimal", minimalRecord()}, {"every field", fullRecord()}};
    SafeCopyRecord bytes = fullRecord();
    // From here on each text breaks UTF-8 in its own way: a Latin-1 byte, bytes that can never
    // occur, and a lone continuation byte.
    bytes.source = std::string("/a/caf\xe9.txt");
    bytes.destination = std::string("/b/\xff\xfe/x");
    bytes.temporary = std::string("/b/\x80.part");
    // This and the next two texts stop inside a sequence, after one of two, two of three and three
    // of four bytes, where a decoder could read past the end.
    bytes.quarantine = std::string("/a/\xc3");
    bytes.trashPath = std::string("/t/\xe2\x82");
    bytes.backup = std::string("/v/\xf0\x9f\x98");
    bytes.digest = std::string("link:\x80target");
    bytes.backupDigest = std::string("link:\xfe");
    // An overlong encoding of "/", which a strict UTF-8 check must reject instead of turning it
    // into a slash.
    bytes.displacedDigest = std::string("link:\xc0\xaf");
    bytes.kind = std::string("k\xff");
    bytes.state = std::string("s\xff");
    bytes.syncProfileName = std::string("p\xff");
    bytes.note = std::string("n\xff");
    cases.push_back({"texts that are not UTF-8", bytes});
    SafeCopyRecord escapes = fullRecord();
    // The zero character is appended as a string of length one, because a literal would end at an
    // embedded zero. JSON demands escapes for \x01 and \x1f but not for \x7f, so both sides must
    // agree on that too.
    escapes.note = std::string("quote \" backslash \\ slash / \\/ tab \t nl \n cr \r bs \b ff \f ") +
                   std::string("\x01\x1f\x7f nul ") + std::string(1, '\0') + " end";
    escapes.source = "/a/\"x\"/\\y";
    escapes.syncProfileName = "Fotos → Archiv 😀";
    cases.push_back({"characters JSON escapes", escapes});
    SafeCopyRecord extremes = minimalRecord();
    // Decoding has to hand back -7 as it is: the schema number is carried, not judged.
    extremes.schema = -7;
    // UINT64_MAX does not fit a signed 64-bit integer and INT64_MIN has no positive counterpart,
    // so a detour through the wrong integer type would show here.
    extremes.sourceIdentity = SafeFileIdentity{UINT64_MAX, 0, INT64_MAX, UINT32_MAX, INT64_MIN, -1, 0, 999999999};
    extremes.verificationEnabled = false;
    extremes.backupEnabled = true;
    // An empty note is not an absent one; it must come back as a present, empty string.
    extremes.note = "";
    cases.push_back({"extreme numbers", extremes});
    // The values cover zero, negatives, numbers small enough for exponent notation and whole
    // numbers, which nlohmann writes with a trailing ".0". The last one is the start of 1970,
    // 978307200 seconds before the reference date.
    for (const double seconds :
         {0.0, -0.5, 1e-6, 3.0e-5, 0.1, 1.0, 100.0, 757382400.123456, 3.0e9 + 0.25, -978307200.0}) {
        SafeCopyRecord dated = minimalRecord();
        dated.updated = dateFromSecondsSinceReferenceDate(seconds);
        cases.push_back({"a date", dated});
    }
    // setState stamps the current time, and the added step of 7919 microseconds varies the
    // fraction: the last round adds 199 * 7919 = 1575881 microseconds, about 1.6 seconds.
    for (int i = 0; i < 200; ++i) {
        SafeCopyRecord fresh = fullRecord();
        fresh.setState(SafeCopyRecord::State::commitPending);
        fresh.updated += std::chrono::microseconds(i * 7919);
        cases.push_back({"a fresh time", fresh});
    }
    for (const Case& c : cases) {
        const std::string direct = c.record.encoded();
        EXPECT_EQ(direct, treeForm(c.record)) << c.what;
        EXPECT_EQ(SafeCopyRecord::decoded(direct), c.record) << c.what << ": " << direct;
    }
}

TEST(SafeCopyRecordTest, UpdatedIsSecondsSince2001) {
    SafeCopyRecord record = minimalRecord();
    // 978307200 seconds lie between the starts of 1970 and 2001, so one more day must be encoded
    // as 86400.0.
    record.updated = Date(std::chrono::seconds(978307200 + 86400));
    EXPECT_EQ(nlohmann::json::parse(record.encoded())["updated"].get<double>(), 86400.0);
    // The state change itself sets the time, replacing the fixed one above; five seconds leave
    // room for a slow machine.
    record.setState(SafeCopyRecord::State::copying);
    auto now = std::chrono::system_clock::now();
    EXPECT_LE(std::chrono::abs(now - record.updated), std::chrono::seconds(5));
    EXPECT_EQ(SafeCopyRecord::decoded(record.encoded()).updated, record.updated) << "fresh times survive the trip";
}

TEST(SafeCopyRecordTest, TextsThatAreNotUtf8KeepTheirBytes) {
    SafeCopyRecord record = minimalRecord();
    record.source = std::string("/a/caf\xe9.txt");      // Latin-1 name
    record.destination = std::string("/b/\xff\xfe/x");  // bytes no encoding allows
    record.digest = std::string("link:\x80target");     // a link target is bytes too
    std::string bytes = record.encoded();
    nlohmann::json json = nlohmann::json::parse(bytes);
    // The single byte \xe9 turns into U+FFFD, whose UTF-8 form is ef bf bd. That text alone could
    // not be reversed, which is why the exact bytes travel under a second key.
    EXPECT_EQ(json["source"], "/a/caf\xef\xbf\xbd.txt") << "readable text for anyone who looks";
    EXPECT_TRUE(json.contains("sourceBytes"));
    EXPECT_TRUE(json.contains("destinationBytes"));
    EXPECT_TRUE(json.contains("digestBytes"));
    EXPECT_FALSE(json.contains("kindBytes"));
    SafeCopyRecord back = SafeCopyRecord::decoded(bytes);
    EXPECT_EQ(back.source, record.source);
    EXPECT_EQ(back.destination, record.destination);
    EXPECT_EQ(back.digest, record.digest);
}

TEST(SafeCopyRecordTest, DecodingIsStrictAboutTypesButAcceptsAbsentAndNullOptionals) {
    // Starting from a valid encoding means each case below fails because of its one change and
    // nothing else.
    nlohmann::json base = nlohmann::json::parse(minimalRecord().encoded());
    nlohmann::json lenient = base;
    lenient["note"] = nullptr;
    lenient["unknownFutureKey"] = {1, 2};
    // The lower-case spelling must be read as the same id, since ids are compared as values and
    // not as text.
    lenient["id"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    SafeCopyRecord read = SafeCopyRecord::decoded(lenient.dump());
    EXPECT_FALSE(read.note);
    EXPECT_EQ(read.id, recordID);

    struct Case {
        const char* what;
        const char* key;
        nlohmann::json value;  // null: remove the key
    };
    // The last case keeps a valid "source" beside the broken "sourceBytes": the reader must refuse
    // it instead of falling back on the readable text.
    for (const Case& c : std::initializer_list<Case>{
             {"no schema", "schema", nullptr},
             {"no id", "id", nullptr},
             {"no operationID", "operationID", nullptr},
             {"no source", "source", nullptr},
             {"no destination", "destination", nullptr},
             {"no kind", "kind", nullptr},
             {"no updated", "updated", nullptr},
             {"no state", "state", nullptr},
             {"schema as text", "schema", "1"},
             {"id not a UUID", "id", "record-1"},
             {"updated as text", "updated", "2024-01-01"},
             {"Boolean as number", "backupEnabled", 1},
             {"identity missing a field", "sourceIdentity", nlohmann::json{{"device", 1}}},
             {"text as number", "temporary", 5},
             {"bytes not base64", "sourceBytes", "%%%"},
         }) {
        nlohmann::json bad = base;
        if (c.value.is_null())
            bad.erase(c.key);
        else
            bad[c.key] = c.value;
        // Catching by hand allows the message to be compared. An exception of another type, such
        // as one from the JSON library, is not caught here and fails the test.
        try {
            SafeCopyRecord::decoded(bad.dump());
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const DuvaneError& error) {
            EXPECT_EQ(error.description(), "Invalid recovery record.") << c.what;
        }
    }
    // Text cut off midway must surface as the same error type as a wrong field, not as a parser
    // exception.
    EXPECT_THROW(SafeCopyRecord::decoded("{\"schema\":1,"), DuvaneError);
}

TEST(SafeCopyRecordTest, KindsAndStatesKeepTheirTextsAndUnknownStatesAreUnfinished) {
    int finished = 0;
    // Relies on the states being numbered from 0 without gaps and on reconciled being the last; a
    // state added after it would not be visited.
    for (int i = 0; i <= static_cast<int>(SafeCopyRecord::State::reconciled); ++i) {
        auto state = static_cast<SafeCopyRecord::State>(i);
        std::string_view text = SafeCopyRecord::rawValue(state);
        ASSERT_FALSE(text.empty()) << i;
        EXPECT_EQ(SafeCopyRecord::stateFromRawValue(text), state) << text;
        if (SafeCopyRecord::isFinishedState(text)) ++finished;
    }
    EXPECT_EQ(finished, 4);
    for (const char* text : {"completed", "failed", "cancelled", "reconciled"})
        EXPECT_TRUE(SafeCopyRecord::isFinishedState(text)) << text;
    // A text that no state matches, even an empty one, counts as unfinished, so a record with such
    // a state is not mistaken for a settled one.
    for (const char* text : {"recoveryRequired", "backupDeletionPending", "mergedByAFutureVersion", ""})
        EXPECT_FALSE(SafeCopyRecord::isFinishedState(text)) << text;
    // The same numbering rule holds for the kinds, with unpack as the last.
    for (int i = 0; i <= static_cast<int>(SafeCopyRecord::Kind::unpack); ++i) {
        auto kind = static_cast<SafeCopyRecord::Kind>(i);
        EXPECT_EQ(SafeCopyRecord::kindFromRawValue(SafeCopyRecord::rawValue(kind)), kind);
    }
    EXPECT_EQ(SafeCopyRecord::rawValue(SafeCopyRecord::Kind::copyPackage), "copyPackage");
    EXPECT_EQ(SafeCopyRecord::rawValue(SafeCopyRecord::State::backupDeletionPending), "backupDeletionPending");
}

TEST(SafeCopyRecordTest, MakeStartsPlannedAndStateChangesReplaceTheNote) {
    Uuid operation = Uuid::random();
    SafeCopyRecord record = SafeCopyRecord::make(SafeCopyRecord::Kind::move, operation, "/a/x", "/b/x");
    EXPECT_EQ(record.schema, 1);
    EXPECT_EQ(record.kind, "move");
    EXPECT_EQ(record.state, "planned");
    EXPECT_EQ(record.operationID, operation);
    EXPECT_FALSE(record.id.isNil());
    // Both hidden names follow from the record's id alone, so they can be worked out again from a
    // stored record.
    EXPECT_EQ(record.partName(), ".skerro-" + record.id.uuidString() + ".part");
    EXPECT_EQ(record.moveName(), ".skerro-" + record.id.uuidString() + ".move");
    record.setState(SafeCopyRecord::State::failed, "Disk full");
    EXPECT_TRUE(record.isFinished());
    EXPECT_EQ(record.note, "Disk full");
    record.setState(SafeCopyRecord::State::copying);
    EXPECT_FALSE(record.note);
}
