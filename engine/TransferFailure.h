#pragma once

#include <string>

namespace skerro {

// One item that failed: its path and the message shown to the user (localized).
struct TransferFailure {
    std::string path;
    std::string message;

    friend bool operator==(const TransferFailure&, const TransferFailure&) = default;
};

}  // namespace skerro
