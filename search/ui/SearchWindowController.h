#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QProgressBar>
#include <QTableView>

#include "core/FileItem.h"
#include "search/SearchCriteria.h"
#include "search/SearchEngine.h"
#include "search/SearchRun.h"
#include "search/SpotlightSearch.h"
#include "settings/ui/ToolWindowController.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace skerro {

class FileProvider;
class OperationControl;
class SearchEngine;
class SearchResultsModel;
class SmartSearchDriver;
namespace SmartSearch {
struct Result;
}

// What the find-files window asks of the main window. The window holds it weakly: once the main
// window is gone, its result actions do nothing.
class SearchWindowHost {
public:
    virtual ~SearchWindowHost() = default;
    // The items as a result list titled `title` in the active panel, then the main window in front
    // with that panel's table focused.
    virtual void showResultList(std::vector<FileItem> items, const std::string& title) = 0;
    // The folder of the provider in the active panel with the cursor on `name`, recorded in the
    // history, then the main window in front with that panel's table focused.
    virtual void goToItem(const std::filesystem::path& folder, std::shared_ptr<FileProvider> provider,
                          const std::string& name) = 0;
};

// How the window shows previews: a small seam, so the preview panel can be swapped in. `show` gets
// the local files to preview and the one to start with; `hide` closes the preview; `isVisible` says
// whether this window's preview is showing.
struct SearchPreviewSeam {
    std::function<void(const std::vector<std::filesystem::path>& files, std::size_t index)> show;
    std::function<void()> hide;
    std::function<bool()> isVisible;
};

// Where the window's index runs go: the index each run asks (the desktop's when unset) and how long
// it may take. Tests put a fake index and a short time-out here.
struct SearchIndexSeam {
    std::function<std::shared_ptr<const SpotlightIndex>()> index;
    double timeoutSeconds = SpotlightSearch::timeoutSeconds;
};

// The results table: Space (Shift allowed, never with Ctrl, Alt or Meta) runs onSpace.
class QuickLookTableView : public QTableView {
public:
    using QTableView::QTableView;
    std::function<void()> onSpace;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// "Find Files…": a search by name, keywords, content, size and date below one or more local folders,
// or through a server or archive panel's provider. Hits stream into the table while the run goes on;
// Stop (or Ctrl+.) ends it at once and drops whatever the stopped run still delivers. Hits can be
// previewed (server files through local copies), shown in the active panel, or handed to it as a
// result list. Every use of the search command opens a new window.
class SearchWindowController : public ToolWindowController {
    Q_OBJECT

public:
    SearchWindowController(const std::filesystem::path& root, std::shared_ptr<FileProvider> provider,
                           std::weak_ptr<SearchWindowHost> host);
    ~SearchWindowController() override;

    void applyTheme() override;
    void releaseWindow() override;

    // Replaces the preview (by default the program's small preview window).
    void setPreviewSeam(SearchPreviewSeam seam) { preview_ = std::move(seam); }
    // Replaces the file index and its time-out.
    void setIndexSeam(SearchIndexSeam seam) { indexSeam_ = std::move(seam); }

    // The actions.
    void toggleSearch();
    void stopAll();
    void resetAll();
    void browse();
    void toggleQuickLook();
    void goToFile();
    void feedToPanel();
    // "Apply" and Return in the request field: the description becomes form values, then a search.
    void interpretSmart();

    // The form as a search; the roots of a local search are the typed folders, a relative one inside
    // the folder the window opened with.
    SearchCriteria makeCriteria() const;

    bool isSearching() const { return run_ != nullptr; }
    bool isInterpreting() const;
    bool isRemote() const { return remote_; }
    const std::vector<SearchHit>& results() const;
    std::vector<FileItem> selectedItems() const;
    const std::vector<std::filesystem::path>& previewURLs() const { return previewURLs_; }
    const std::vector<std::filesystem::path>& stagedPreviews() const { return stagedPreviews_; }
    bool isStagingPreview() const { return previewLoading_ != nullptr; }
    std::int64_t searchToken() const { return searchToken_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tests reach the widgets through tests/search/ui/SearchWindowControllerTestAccess.h.
    friend struct SearchWindowControllerTestAccess;
    void buildUI();
    void applyRemoteMode();
    void updateButtons();
    void stopSearch();
    void resetForm();
    void clearResults();
    SearchRun::Events runEvents(std::int64_t token);
    void showProgress(double fraction, const std::string& folder, long scanned);
    void finishSearch(std::int64_t token, const SearchRun::Outcome& outcome);
    std::vector<std::filesystem::path> selectedURLs() const;
    void presentPreview();
    void previewSelectionChanged();
    void stagePreviews(std::function<void(std::vector<std::filesystem::path>)> completion);
    std::weak_ptr<SearchWindowController> weakSelf();
    QWidget* buildSmartCard();
    void applySmartResult(const SmartSearch::Result& result);
    void startSearchAfterInterpretation(int attempt);

    std::weak_ptr<SearchWindowHost> host_;
    const std::shared_ptr<FileProvider> provider_;
    const std::filesystem::path remoteRoot_;  // the folder the window opened with
    const bool remote_;
    std::string initialRoot_;  // the opening folder's bytes; the field shows them as text
    SearchResultsModel* model_ = nullptr;
    std::shared_ptr<SearchRun> run_;
    long lastScanned_ = 0;
    QuickLookTableView* table_ = nullptr;
    std::vector<std::filesystem::path> previewURLs_;
    std::vector<std::filesystem::path> stagedPreviews_;
    std::shared_ptr<OperationControl> previewLoading_;
    SearchPreviewSeam preview_;
    SearchIndexSeam indexSeam_;
    QLabel* status_ = nullptr;
    QLineEdit* rootField_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QCheckBox* nameRegex_ = nullptr;
    QLineEdit* keywordField_ = nullptr;
    QLineEdit* contentField_ = nullptr;
    QCheckBox* contentCase_ = nullptr;
    QCheckBox* contentRegex_ = nullptr;
    QCheckBox* subfolders_ = nullptr;
    QCheckBox* hidden_ = nullptr;
    QCheckBox* foldersToo_ = nullptr;
    QCheckBox* useIndex_ = nullptr;
    QLineEdit* minSize_ = nullptr;
    QLineEdit* maxSize_ = nullptr;
    QCheckBox* afterBox_ = nullptr;
    QDateEdit* afterPicker_ = nullptr;
    QCheckBox* beforeBox_ = nullptr;
    QDateEdit* beforePicker_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* resetButton_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* percentLabel_ = nullptr;
    QLabel* folderLabel_ = nullptr;
    QWidget* progressRow_ = nullptr;
    double searchStarted_ = 0;
    QPushButton* browseButton_ = nullptr;
    QLabel* keywordHint_ = nullptr;
    std::int64_t searchToken_ = 0;
    std::shared_ptr<SmartSearchDriver> driver_;
    QLineEdit* smartField_ = nullptr;
    QPushButton* smartButton_ = nullptr;
    QProgressBar* smartSpinner_ = nullptr;
    QLabel* smartHint_ = nullptr;
    QLabel* chipLabel_ = nullptr;
};

}  // namespace skerro
