#pragma once

#include "preferences/ui/LegalPrivacyPage.h"

namespace skerro {

// The widgets of a LegalPrivacyPage that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct LegalPrivacyPageTestAccess {
    static LegalDocumentSheet* shownSheet(const LegalPrivacyPage& page) { return page.sheet_; }
};

}  // namespace skerro
