#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "settings/ui/ToolWindowController.h"
#include "viewers/ViewerModes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QTabBar;
class QWidget;

namespace skerro {

class HexRowsView;
class SQLiteListerView;
class ToolTabs;
class ViewerFile;
class ViewerPreviewCard;
class ViewerTextView;
class WebListerView;

// The read-only viewer (F3) of one local file: Text (the first 32 MiB in a chosen encoding), Hex
// (every byte, paged from disk), Preview, and Database for an SQLite file or Web for a web page or PHP
// source; Ctrl+1 to Ctrl+4 switch.
// It never writes to the file. Build it with std::make_shared and present() it.
class ViewerWindowController : public ToolWindowController {
    Q_OBJECT

public:
    ViewerWindowController(std::filesystem::path url, std::optional<std::string> displayName = std::nullopt);
    ~ViewerWindowController() override;

    void applyTheme() override;
    void releaseWindow() override;

    // Selects mode `index` (0 Text, 1 Hex, 2 Preview, 3 the fourth) and shows it; an index beyond the
    // modes does nothing.
    void selectMode(int index);
    ViewerMode currentMode() const;
    int modeCount() const;
    // Reads the text again in the encoding of the pop-up.
    void reloadText();
    void showFindBar();

    const std::filesystem::path& url() const { return url_; }
    const ViewerFile& file() const { return *file_; }

private:
    // Tests reach the widgets through tests/viewers/ui/ViewerWindowControllerTestAccess.h.
    friend struct ViewerWindowControllerTestAccess;
    void buildInterface(const QString& hint);
    void loadInitialState();
    void showSelectedMode();
    void applyWrap();
    void findNext(bool backwards, bool again);
    void hideFindBar();

    std::filesystem::path url_;
    std::shared_ptr<ViewerFile> file_;
    ViewerFourthMode fourthMode_ = ViewerFourthMode::none;
    QTabBar* mode_ = nullptr;
    ToolTabs* tabs_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QComboBox* encodingPopup_ = nullptr;
    QCheckBox* wrapBox_ = nullptr;
    QLabel* info_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* textPane_ = nullptr;
    ViewerTextView* textView_ = nullptr;
    QWidget* findBar_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* findStatus_ = nullptr;
    HexRowsView* hexView_ = nullptr;
    ViewerPreviewCard* preview_ = nullptr;
    SQLiteListerView* databaseView_ = nullptr;
    WebListerView* webView_ = nullptr;
};

}  // namespace skerro
