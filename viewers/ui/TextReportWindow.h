#pragma once

#include <string>

#include "settings/ui/ToolWindowController.h"

class QLabel;
class QPlainTextEdit;

namespace skerro {

// A read-only window with a heading above a long monospaced text: the output of a user command or a
// shell line, the report of a finished job. Build it with std::make_shared and present() it.
class TextReportWindow : public ToolWindowController {
    Q_OBJECT

public:
    TextReportWindow(const std::string& title, const std::string& heading, const std::string& text);

private:
    // Tests reach the widgets through tests/viewers/ui/TextReportWindowTestAccess.h.
    friend struct TextReportWindowTestAccess;
    QLabel* heading_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

}  // namespace skerro
