#pragma once

#include <memory>
#include <optional>

#include <QWidget>

#include "platform/NotificationCenter.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace skerro {

class HexEditorModel;
class HexGridView;
class HexPicker;

// The content of a hex editor window: the toolbar with the file and the save buttons, the search and
// go-to-offset bar, the painted byte grid of the visible page with its paging bar, the byte inspector,
// the edit area and the status line. It holds no bytes: every control shows or writes a field of the
// model or calls one of its operations, and the whole view is shown again at each model change.
class HexEditorView : public QWidget {
    Q_OBJECT

public:
    explicit HexEditorView(std::shared_ptr<HexEditorModel> model, QWidget* parent = nullptr);
    ~HexEditorView() override;

    // Shows the model's current state.
    void render();
    void applyTheme();

    QPushButton* saveButton() const { return saveButton_; }
    // Gives the keyboard to the byte grid, where the keys edit and move.
    void focusGrid();
    // A button of the view by its title ("Undo", "Next match", "Insert" …).
    QAbstractButton* button(const QString& title) const;

private:
    // Tests reach the widgets through tests/hexeditor/ui/HexEditorViewTestAccess.h.
    friend struct HexEditorViewTestAccess;
    QWidget* makeToolbar();
    QWidget* makeSearchBar();
    QWidget* makeGridColumn();
    QWidget* makeInspector();
    QWidget* makeEditArea();
    QWidget* makeStatusLine();
    void scrollToSelection();

    std::shared_ptr<HexEditorModel> model_;
    std::optional<NotificationCenter::Observation> settingsObserver_;

    QLabel* dirtyLabel_ = nullptr;
    QPushButton* undoButton_ = nullptr;
    QPushButton* redoButton_ = nullptr;
    QPushButton* saveCopyButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    HexPicker* searchPicker_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QPushButton* previousMatchButton_ = nullptr;
    QPushButton* nextMatchButton_ = nullptr;
    QProgressBar* searchProgress_ = nullptr;
    QPushButton* cancelSearchButton_ = nullptr;
    HexPicker* offsetPicker_ = nullptr;
    QLineEdit* offsetField_ = nullptr;
    HexGridView* grid_ = nullptr;
    QScrollArea* gridScroll_ = nullptr;
    QLabel* pageNotice_ = nullptr;
    QPushButton* previousPageButton_ = nullptr;
    QPushButton* nextPageButton_ = nullptr;
    QLabel* pageRangeLabel_ = nullptr;
    QWidget* inspector_ = nullptr;
    QLabel* offsetHexLabel_ = nullptr;
    QLabel* offsetDecimalLabel_ = nullptr;
    HexPicker* byteOrderPicker_ = nullptr;
    QLabel* inspectorValues_ = nullptr;
    QLabel* selectionLengthLabel_ = nullptr;
    QPushButton* copyHexButton_ = nullptr;
    QPushButton* copyTextButton_ = nullptr;
    HexPicker* gridInputPicker_ = nullptr;
    QLabel* pendingNibbleLabel_ = nullptr;
    QCheckBox* readOnlySwitch_ = nullptr;
    QLabel* protectedNote_ = nullptr;
    QLabel* pagedNote_ = nullptr;
    QWidget* editRow_ = nullptr;
    HexPicker* editPicker_ = nullptr;
    QLineEdit* editField_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QLabel* editHint_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
    QLabel* byteCountLabel_ = nullptr;
    std::vector<QLabel*> secondaryLabels_;

    std::int64_t shownSelectionLower_ = -1;
    std::int64_t shownPageStart_ = -1;
};

}  // namespace skerro
