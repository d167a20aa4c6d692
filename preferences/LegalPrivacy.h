#pragma once

#include <string>
#include <vector>

namespace skerro {

class ResourceBundle;

// What the Legal & Privacy page and its document sheet show besides the documents themselves.

// The symbol of a document's row and sheet ("doc.fill" for an id not in the table; ids compare exactly).
std::string legalDocumentSymbol(const std::string& documentID);

// The project's web site and where problems are reported (its issue tracker: there is no mailbox).
const std::string& legalWebsiteURL();
const std::string& legalWebsiteDomain();
const std::string& legalSupportURL();

// The body cut at every line feed, empty pieces dropped, nothing trimmed.
std::vector<std::string> legalParagraphs(const std::string& body);
// A paragraph of at most 80 user-perceived characters that starts with one or two decimal digits,
// a full stop, one blank and a character that is not white space.
bool isLegalHeading(const std::string& paragraph);

// The template for a problem report: product, version and build, then the four empty fields.
std::string reportTemplate(const ResourceBundle& bundle);

}  // namespace skerro
