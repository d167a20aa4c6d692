/*
 * Gives each sync refusal its English message and wraps it in an error that carries both text and
 * code. One switch supplies the text for the error category, which returns it in English, and for
 * the thrown error, which localizes it.
 */
#include "sync/SyncRefusal.h"

#include <string>

#include "platform/Localizer.h"
#include "platform/Translatable.h"

namespace skerro {

namespace {

const char* englishText(SyncRefusal refusal) {
    switch (refusal) {
        case SyncRefusal::unsafePath: return translatable("Devu Zazazi: unsafe path.");
        case SyncRefusal::ambiguousNames: return translatable("Devu Zazazi: ambiguous file names.");
        case SyncRefusal::foldersChanged:
            return translatable("Folders changed since comparison. Compare again; no changes were performed.");
        case SyncRefusal::targetChanged:
            return translatable("Deletions were not performed because the target changed.");
        case SyncRefusal::copyingIncomplete:
            return translatable("Deletions were not performed because copying was incomplete.");
        case SyncRefusal::notLocalFolders:
            return translatable("Both synchronization paths must be accessible local directories.");
        case SyncRefusal::overlappingFolders:
            return translatable("Synchronization folders must be different and must not contain each other.");
    }
    // Reached only for a number that is no enumerator, such as 0, which message() can be handed
    // because it casts any int.
    return "";
}

class SyncRefusalCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "sync refusal"; }
    std::string message(int value) const override { return englishText(static_cast<SyncRefusal>(value)); }
};

}  // namespace

const std::error_category& syncRefusalCategory() {
    // Error categories compare by address, so codes match only if they share this single instance.
    static const SyncRefusalCategory category;
    return category;
}

std::error_code make_error_code(SyncRefusal refusal) { return {static_cast<int>(refusal), syncRefusalCategory()}; }

DuvaneError syncRefusal(SyncRefusal refusal) {
    return DuvaneError::general(localized(englishText(refusal))).withCode(refusal);
}

}  // namespace skerro
