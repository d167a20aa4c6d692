#pragma once

#include <optional>
#include <string_view>

namespace skerro {

// The short sounds of file actions: the application's sounds "skerro-" followed by the raw value,
// as WAV. The file table plays click; a queued job that ends without failure, skip or cancel plays
// its copy, move or delete sound. Playing them is the user interface's part (settings/ui).
enum class FileActionSound {
    click,    // "click"
    copy,     // "copy"
    move,     // "move"
    delete_,  // "delete"; the trailing underscore only dodges the C++ keyword
};

std::string_view rawValue(FileActionSound sound);
std::optional<FileActionSound> fileActionSoundFromRawValue(std::string_view text);

}  // namespace skerro
