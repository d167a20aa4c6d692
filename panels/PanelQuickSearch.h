#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace skerro {

// The quick search of a file table: the text typed so far and the row it leads to. A row matches
// when its name begins with the text, ignoring case, else when it contains it; the search starts at
// the cursor's row and goes round the end. The text lasts until a pause of `timeout` seconds: typing
// begins a new round, and a pause timer ends the search only if its round is still the current one.
class PanelQuickSearch {
public:
    static constexpr double timeout = 2.0;

    const std::string& text() const { return text_; }
    bool isEmpty() const { return text_.empty(); }
    // The round a pause timer belongs to.
    std::uint64_t round() const { return round_; }

    // Shows a text as it is; the round goes on.
    void setText(std::string text) { text_ = std::move(text); }
    // Ends the search: no text, and the timers of earlier rounds do nothing.
    void clear();
    // Backspace: the last character (one Unicode scalar) goes; the round goes on.
    void eraseLast();

    // The name of a row, as the search compares it.
    using RowName = std::function<std::string(int row)>;
    // Typed characters join the text and a new round begins; gives the row the longer text leads to.
    // None: no row matches, and the text stays as it was.
    std::optional<int> extend(const std::string& characters, int rowCount, int cursorRow, const RowName& name);

private:
    std::string text_;
    std::uint64_t round_ = 0;
};

}  // namespace skerro
