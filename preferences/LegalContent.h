#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace skerro {

class ResourceBundle;

// The legal and privacy texts the program carries, one file per language ("Legal-de.json" for
// German, "Legal-en.json" for every other language), each one edition of nine fixed documents.
// A file that is missing or fails any check is not shown at all.
namespace LegalContent {

struct Document {
    std::string id;
    std::string title;
    std::string body;  // paragraphs separated by line feeds

    friend bool operator==(const Document&, const Document&) = default;
};

struct Edition {
    std::string revision;
    std::string language;
    bool releaseApproved = false;
    std::vector<Document> documents;

    friend bool operator==(const Edition&, const Edition&) = default;
};

// The one failure of the checks; a file that cannot be read or decoded throws its own error.
class InvalidEdition : public std::runtime_error {
public:
    InvalidEdition() : std::runtime_error("invalid legal edition") {}
};

// The ids of the nine documents, in the order every edition lists them.
const std::vector<std::string>& legalDocumentIDs();

// "de" for a code whose first dash-separated piece is "de" in any case, else "en".
std::string documentLanguage(const std::optional<std::string>& code);

// The edition of the language chosen for `code` (the bundle's first preferred localisation
// when none), checked. Throws InvalidEdition when there is no such file, the reading error, or
// what decodeEdition throws.
Edition loadEdition(const std::optional<std::string>& code, const ResourceBundle& bundle);

// The checked edition in `data`; nothing is trimmed or changed. Throws nlohmann::json's error for
// text that is not an edition, InvalidEdition for one that fails a check.
Edition decodeEdition(std::string_view data, const std::string& language);

void to_json(nlohmann::json& json, const Document& document);
void from_json(const nlohmann::json& json, Document& document);
void to_json(nlohmann::json& json, const Edition& edition);
void from_json(const nlohmann::json& json, Edition& edition);

}  // namespace LegalContent

}  // namespace skerro
