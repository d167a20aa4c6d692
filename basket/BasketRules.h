#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace skerro {

// Why a basket command stops before its dialog: the alert's message and informative text.
struct BasketRefusal {
    std::string message;
    std::string informativeText;
    friend bool operator==(const BasketRefusal&, const BasketRefusal&) = default;
};

// The basket's decisions that need no window: which transfers are refused, what the confirmations
// say, and which ZIP names are accepted. Paths stay bytes; texts show them with replacement characters.
namespace BasketRules {

// Standardised with symbolic links resolved (as far as the path exists), no trailing "/": the form in
// which two collected items, or an item and the destination, are compared.
std::filesystem::path normalizedPath(const std::filesystem::path& path);

// The destination must be a folder itself (lstat: a link to a folder is not one).
std::optional<BasketRefusal> checkDestination(const std::filesystem::path& destination);

// The item checks and the pair checks of a copy or move, in order; the first refusal, or none.
std::optional<BasketRefusal> checkTransfer(const std::vector<std::filesystem::path>& items,
                                           const std::filesystem::path& destination);

// "Source files:" and the first 12 paths, one per line, then "…" when there are more.
std::string sourceLines(const std::vector<std::filesystem::path>& items);

// The confirmation of a copy or move: the message carries the count, the text the destination and
// the sources.
std::string transferConfirmationMessage(bool move, std::size_t count);
std::string transferConfirmationText(const std::filesystem::path& destination,
                                     const std::vector<std::filesystem::path>& items);
std::string zipConfirmationMessage(std::size_t count);
std::string zipConfirmationText(const std::filesystem::path& archive, const std::vector<std::filesystem::path>& items);

// The typed ZIP name trimmed of white space, with ".zip" appended unless it ends so in any case.
std::string zipArchiveName(const std::string& typed);
// A usable file name of more than 4 characters.
bool isAcceptableZIPName(const std::string& name);
// The archive's path for a typed name, or the refusal: an invalid name, or anything (also a dangling
// link) already at that path.
struct ZIPTarget {
    std::optional<std::filesystem::path> archive;
    std::optional<BasketRefusal> refusal;
};
ZIPTarget zipTarget(const std::filesystem::path& destination, const std::string& typed);

}  // namespace BasketRules

}  // namespace skerro
