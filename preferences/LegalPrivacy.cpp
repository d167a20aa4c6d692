/*
 * Supplies the fixed symbols and addresses, and the text handling, that go with the legal
 * documents. legalParagraphs() cuts a body into pieces and isLegalHeading() judges one such piece
 * by its opening characters. reportTemplate() joins the version and build from the bundle with
 * localised labels.
 */
#include "preferences/LegalPrivacy.h"

#include <unicode/uchar.h>

#include <map>

#include "platform/Localizer.h"
#include "platform/ResourceBundle.h"
#include "platform/TextHelpers.h"

namespace skerro {

// The keys are the ids of the legal documents, repeated here by hand; a renamed id silently falls
// back to the general symbol.
std::string legalDocumentSymbol(const std::string& documentID) {
    static const std::map<std::string, std::string> symbols{
        {"privacy", "hand.raised.fill"},       {"local", "internaldrive.fill"},    {"network", "network"},
        {"license", "doc.text.fill"},          {"thirdparty", "shippingbox.fill"}, {"security", "lock.shield.fill"},
        {"updates", "arrow.down.circle.fill"}, {"report", "ladybug.fill"},         {"support", "lifepreserver.fill"},
    };
    const auto found = symbols.find(documentID);
    return found == symbols.end() ? "doc.fill" : found->second;
}

const std::string& legalWebsiteURL() {
    static const std::string url = "https://skerro-duvane.org/";
    return url;
}

// A literal of its own, not derived from legalWebsiteURL(), so a change of site has to be made in
// both.
const std::string& legalWebsiteDomain() {
    static const std::string domain = "skerro-duvane.org";
    return domain;
}

const std::string& legalSupportURL() {
    static const std::string url = "https://skerro-duvane.org/issues";
    return url;
}

std::vector<std::string> legalParagraphs(const std::string& body) {
    std::vector<std::string> paragraphs;
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t end = body.find('\n', start);
        const std::size_t stop = end == std::string::npos ? body.size() : end;
        if (stop > start) paragraphs.push_back(body.substr(start, stop - start));
        if (end == std::string::npos) break;
        // Skips the line feed itself. For "a\n\nb" the pieces start at 0, 2 and 3; the middle one
        // is empty and dropped.
        start = end + 1;
    }
    return paragraphs;
}

bool isLegalHeading(const std::string& paragraph) {
    if (graphemeCount(paragraph) > 80) return false;
    const std::u32string scalars = decodeUTF8(paragraph);
    std::size_t digits = 0;
    while (digits < scalars.size() && digits < 2 && u_isdigit(static_cast<UChar32>(scalars[digits]))) ++digits;
    if (digits == 0) return false;
    const std::size_t rest = digits;
    // The size test comes first and covers all three indexes. "12. Data" has two digits, then ".",
    // " " and "D", and passes; in "123. Data" counting stops after two digits and finds "3" where
    // the full stop must be.
    return scalars.size() > rest + 2 && scalars[rest] == U'.' && scalars[rest + 1] == U' ' &&
           !u_isUWhiteSpace(static_cast<UChar32>(scalars[rest + 2]));
}

std::string reportTemplate(const ResourceBundle& bundle) {
    std::string text = "Skerro Duvane ";
    text += appVersionString(bundle);
    text += " · ";
    text += localized("Build");
    text += " ";
    text += appBuildString(bundle);
    text += "\n";
    text += localized("Steps to reproduce:") + "\n\n";
    text += localized("Expected result:") + "\n\n";
    text += localized("Observed result:") + "\n\n";
    text += localized("Impact:") + "\n";
    return text;
}

}  // namespace skerro
