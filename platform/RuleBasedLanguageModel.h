#pragma once

#include "platform/LanguageModel.h"

namespace skerro {

// Our own interpreter of requests in German, English, French, Spanish and Portuguese: deterministic, on
// this computer, always available. It reads the per-language tables of LanguageModelRules: kind words,
// sizes after a comparison word, periods, days, months and years with their bounds, the text after a
// content word, folders; a topic it knows becomes its word as written plus its German and English
// words, and the remaining words, minus every language's little words, become name words. Of the
// instructions it reads only today's day, which months without a year need.
class RuleBasedLanguageModel : public LanguageModel {
public:
    Availability availability() const override;
    SmartSearchQuery respond(const std::string& instructions, const std::string& prompt) override;
};

}  // namespace skerro
