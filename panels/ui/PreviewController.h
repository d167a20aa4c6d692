#pragma once

#include <filesystem>
#include <optional>

#include <QWidget>

#include "core/FileItem.h"

class QLabel;

namespace skerro {

class PreviewView;

// The preview column of the main window: the active panel's cursor item with its name, a preview of
// a local file or folder (an application bundle shows its icon) and a few lines of facts. The same
// local file is not read again when it is shown twice in a row. Main thread only.
class PreviewController : public QWidget {
    Q_OBJECT

public:
    explicit PreviewController(QWidget* parent = nullptr);

    void show(const std::optional<FileItem>& item, bool isLocal);
    void applyTheme();

    const std::optional<std::filesystem::path>& currentURL() const { return currentURL_; }

private:
    // Tests reach the widgets through tests/panels/ui/PreviewControllerTestAccess.h.
    friend struct PreviewControllerTestAccess;
    using QWidget::show;

    PreviewView* preview_ = nullptr;
    QLabel* applicationIcon_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    std::optional<std::filesystem::path> currentURL_;
};

}  // namespace skerro
