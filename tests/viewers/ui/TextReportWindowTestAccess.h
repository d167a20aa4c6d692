#pragma once

#include "viewers/ui/TextReportWindow.h"

namespace skerro {

// The widgets of a TextReportWindow that tests drive and read, kept out of its public interface.
// Program code never includes this header.
struct TextReportWindowTestAccess {
    static QLabel* headingLabel(const TextReportWindow& window) { return window.heading_; }
    static QPlainTextEdit* textView(const TextReportWindow& window) { return window.text_; }
};

}  // namespace skerro
