#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace skerro {

// Thrown by a provider's fetchLocalCopies when some items failed while the others arrived in one
// go: the caller keeps what arrived and asks about each failed item on its own. Both lists are in
// item order; a failed item has an empty copy and its own error, an arrived one its copy and no
// error. The copies sit in a registered staging folder that the caller removes as usual.
class IncompleteFetch : public std::exception {
public:
    IncompleteFetch(std::vector<std::filesystem::path> copies, std::vector<std::exception_ptr> errors)
        : copies_(std::move(copies)), errors_(std::move(errors)) {}

    const std::vector<std::filesystem::path>& copies() const { return copies_; }
    const std::vector<std::exception_ptr>& errors() const { return errors_; }
    const char* what() const noexcept override { return "Some items could not be fetched."; }

private:
    std::vector<std::filesystem::path> copies_;
    std::vector<std::exception_ptr> errors_;
};

}  // namespace skerro
