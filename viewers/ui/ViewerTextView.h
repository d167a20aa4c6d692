#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <QAbstractScrollArea>
#include <QTextLayout>

#include "viewers/ViewerFile.h"

namespace skerro {

// Text mode's read-only view of up to 32 MiB of text. Qt's text editors lay out a whole document
// before they show it (seconds and hundreds of MiB for 32 MiB); this view keeps the text once, reads
// and decodes it off the main thread, and lays out only the rows on screen. It offers what reading
// needs: wrapping, selection with the mouse and keys, copy, and find. Main thread only.
class ViewerTextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit ViewerTextView(QWidget* parent = nullptr);

    // Reads and decodes on a worker; a newer load drops the answer of an older one. The first screen's
    // lines of a larger text show first, the whole text when it is ready. Emits loaded() at the end.
    void load(const std::filesystem::path& path, TextEncoding encoding, std::int64_t sizeAtOpening);
    bool isLoading() const { return loading_; }
    // Shows a text at once (what a load ends with).
    void setText(std::shared_ptr<const ViewerText> text);
    const std::shared_ptr<const ViewerText>& text() const { return text_; }

    void setWrap(bool wrap);
    bool wraps() const { return wrap_; }

    // The selection as character positions in the text.
    void select(std::size_t start, std::size_t end);
    std::size_t selectionStart() const { return std::min(anchor_, cursor_); }
    std::size_t selectionEnd() const { return std::max(anchor_, cursor_); }
    QString selectedText() const;
    void copy() const;
    void selectAll();

    // Finds `needle` (case-insensitive) forwards or backwards, wrapping around; selects the hit and
    // scrolls to it. Forwards it looks from the selection's start, or just after it to go to the next
    // hit (`again`). False when the text does not hold it.
    bool find(const QString& needle, bool backwards = false, bool again = true);

    // The first row on screen.
    std::size_t firstVisibleRow() const;
    void scrollToRow(std::size_t row);

    void setColors(const QColor& background, const QColor& text, const QColor& selection, const QColor& selectionText);

signals:
    void loaded();
    void findRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct VisibleRow {
        std::size_t row;
        int top;
        std::shared_ptr<QTextLayout> layout;
    };

    // Takes the whole text in place of its first part, keeping the scroll position and selection.
    void extendText(std::shared_ptr<const ViewerText> text);
    void updateScrollBars();
    void layOutVisibleRows();
    std::shared_ptr<QTextLayout> makeLayout(std::size_t row) const;
    std::size_t positionAt(const QPoint& point) const;
    int rowCount() const;

    std::shared_ptr<const ViewerText> text_;
    std::uint64_t generation_ = 0;
    bool loading_ = false;
    bool showsPart_ = false;  // text_ is the first part of a load still running
    bool wrap_ = true;
    std::size_t anchor_ = 0;
    std::size_t cursor_ = 0;
    std::vector<VisibleRow> visible_;
    QColor selectionColor_;
    QColor selectionTextColor_;
    static constexpr int inset = 6;
};

}  // namespace skerro
