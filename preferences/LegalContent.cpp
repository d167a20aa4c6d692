/*
 * Picks the resource for a language, parses it as JSON and hands it out only after its checks
 * pass. loadEdition() reduces a language code to "de" or "en", reads the matching resource and
 * passes the text to decodeEdition(), which uses the from_json() overloads and then tests the
 * result. Every failure leaves as an exception, so a caller never receives a partly filled
 * edition.
 */
#include "preferences/LegalContent.h"

#include <nlohmann/json.hpp>

#include "platform/ResourceBundle.h"
#include "platform/TextHelpers.h"

namespace skerro::LegalContent {

namespace {

// A member that must be there with the given type: a missing one or one of another type is a
// decoding error, as for any record decoded from JSON.
const nlohmann::json& member(const nlohmann::json& json, const char* name) {
    // Without this test a non-object would fail in at() with a different error. at() itself throws
    // for a missing name, and get() in the callers throws for a wrong type.
    if (!json.is_object()) throw nlohmann::json::type_error::create(302, "expected an object", &json);
    return json.at(name);
}

}  // namespace

const std::vector<std::string>& legalDocumentIDs() {
    static const std::vector<std::string> ids{"privacy",  "local",   "network", "license", "thirdparty",
                                              "security", "updates", "report",  "support"};
    return ids;
}

std::string documentLanguage(const std::optional<std::string>& code) {
    if (!code) return "en";
    std::string first;
    for (const char c : *code) {
        // Leading dashes are skipped and the first dash after a letter ends the piece: "-DE-at"
        // gives "de". The whole piece is compared, so "deu" gives "en".
        if (c == '-') {
            if (!first.empty()) break;
            continue;
        }
        first.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return first == "de" ? "de" : "en";
}

Edition loadEdition(const std::optional<std::string>& code, const ResourceBundle& bundle) {
    std::optional<std::string> requested = code;
    if (!requested) {
        const std::vector<std::string> preferred = bundle.preferredLocalizations();
        if (!preferred.empty()) requested = preferred.front();
    }
    // One value both names the resource and is checked against its content: "fr-CA" reads
    // "Legal-en", which must then declare "en".
    const std::string language = documentLanguage(requested);
    const std::optional<std::string> data = bundle.resourceData("Legal-" + language, "json");
    if (!data) throw InvalidEdition();
    return decodeEdition(*data, language);
}

Edition decodeEdition(std::string_view data, const std::string& language) {
    const Edition edition = nlohmann::json::parse(data).get<Edition>();
    if (edition.language != language) throw InvalidEdition();
    if (isBlankText(edition.revision)) throw InvalidEdition();
    std::vector<std::string> ids;
    for (const Document& document : edition.documents) ids.push_back(document.id);
    // Comparing whole lists catches a missing, extra, repeated or misplaced document in one test,
    // so a new document needs its id in legalDocumentIDs() as well as in each resource.
    if (ids != legalDocumentIDs()) throw InvalidEdition();
    for (const Document& document : edition.documents)
        if (isBlankText(document.title) || isBlankText(document.body)) throw InvalidEdition();
    return edition;
}

void to_json(nlohmann::json& json, const Document& document) {
    json = nlohmann::json{{"id", document.id}, {"title", document.title}, {"body", document.body}};
}

void from_json(const nlohmann::json& json, Document& document) {
    document.id = member(json, "id").get<std::string>();
    document.title = member(json, "title").get<std::string>();
    document.body = member(json, "body").get<std::string>();
}

void to_json(nlohmann::json& json, const Edition& edition) {
    json = nlohmann::json{{"revision", edition.revision},
                          {"language", edition.language},
                          {"releaseApproved", edition.releaseApproved},
                          {"documents", edition.documents}};
}

// Found by get<Edition>() through the namespace of its argument, so it has to stay beside Edition.
// The documents are read by the Document overload in turn.
void from_json(const nlohmann::json& json, Edition& edition) {
    edition.revision = member(json, "revision").get<std::string>();
    edition.language = member(json, "language").get<std::string>();
    edition.releaseApproved = member(json, "releaseApproved").get<bool>();
    edition.documents = member(json, "documents").get<std::vector<Document>>();
}

}  // namespace skerro::LegalContent
