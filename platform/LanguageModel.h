#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace skerro {

// The record a language model fills for a described search, under the schema below.
struct SmartSearchQuery {
    std::vector<std::string> extensions;
    std::vector<std::string> nameWords;
    std::string contentText;
    std::int64_t minBytes = 0;
    std::int64_t maxBytes = 0;
    std::string period = "none";
    std::int64_t periodCount = 0;
    std::int64_t year = 0;
    std::string modifiedFrom;
    std::string modifiedTo;
    std::string kind = "files";
    // Not part of the schema: false when no word of the request could be read, so the name words are
    // only what was left over. A model that cannot tell leaves it true.
    bool understood = true;

    // One field of the schema: its name, value type ("array of string", "string", "integer"), the
    // guide the model reads and, for restricted texts, the allowed values.
    struct Property {
        std::string name;
        std::string type;
        std::string description;
        std::vector<std::string> allowedValues;
    };

    static const std::vector<std::string>& periodValues();
    static const std::vector<std::string>& kindValues();
    // The eleven fields in the order the model fills them.
    static const std::vector<Property>& generationSchema();

    friend bool operator==(const SmartSearchQuery&, const SmartSearchQuery&) = default;
};

namespace SmartSearch {

// The model's answer in plain fields; corrected and validated before it becomes search filters.
struct Draft {
    std::vector<std::string> extensions;
    std::vector<std::string> nameWords;
    std::string contentText;
    std::int64_t minBytes = 0;
    std::int64_t maxBytes = 0;
    std::string modifiedFrom;
    std::string modifiedTo;
    std::string kind;
    std::string period;
    std::int64_t periodCount = 0;
    std::int64_t year = 0;
    bool understood = true;

    friend bool operator==(const Draft&, const Draft&) = default;
};

}  // namespace SmartSearch

// What turns a request in plain words into a SmartSearchQuery. Each respond() is a session of its own:
// nothing of an earlier request reaches the next one.
class LanguageModel {
public:
    enum class Availability { available, deviceNotEligible, notEnabled, modelNotReady, unavailable };

    virtual ~LanguageModel() = default;
    virtual Availability availability() const = 0;
    // May throw; the error reaches the caller of askModel unchanged.
    virtual SmartSearchQuery respond(const std::string& instructions, const std::string& prompt) = 0;

    // The backend in use: the rule-based interpreter unless one was installed.
    static std::shared_ptr<LanguageModel> shared();
    static void setShared(std::shared_ptr<LanguageModel> model);
};

namespace SmartSearch {

// Nothing when the model can be used, else the message to show in its place.
std::optional<std::string> availabilityMessage();
std::optional<std::string> availabilityMessage(LanguageModel::Availability availability);

// `now` as "yyyy-MM-dd (EEEE)" in the device's time zone, the weekday always in English.
std::string todayLine(Date now);

// The five lines of instructions given with every request.
std::string instructions(Date now);

// The answer in plain fields: non-positive sizes and day counts become 0, everything else passes as
// the model gave it (later steps validate it).
Draft draft(const SmartSearchQuery& query);

// Asks the shared model about a trimmed, non-empty request of at most 500 characters. Throws what the
// model throws.
Draft askModel(const std::string& text, Date now);
Draft askModel(LanguageModel& model, const std::string& text, Date now);

}  // namespace SmartSearch

}  // namespace skerro
