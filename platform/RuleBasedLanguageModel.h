#pragma once

#include "platform/LanguageModel.h"

namespace skerro {

// Our own interpreter of English requests: deterministic, on this computer, always available. It reads
// kind words, sizes after a comparison word in decimal units, the common time expressions, quoted text
// after "containing" and "folders"; the remaining words, minus a stop list and with a plural "s" dropped,
// become name words. The instructions are ignored: the rules are the instructions.
class RuleBasedLanguageModel : public LanguageModel {
public:
    Availability availability() const override;
    SmartSearchQuery respond(const std::string& instructions, const std::string& prompt) override;
};

}  // namespace skerro
