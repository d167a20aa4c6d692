#pragma once

// How the editor window's tests (and its benchmark) reach its widgets.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>

#include "viewers/EditorTextBuffer.h"
#include "viewers/ui/EditorTextView.h"
#include "viewers/ui/EditorWindowController.h"

namespace skerro {

struct EditorWindowTestAccess {
    // Told on the worker, after each piece of a background load's text, the characters put in so far.
    static std::function<void(std::size_t)>& loadStepHook() { return EditorWindowController::loadStepHook(); }
    // The view the text is edited in: the text document's editor, or the lines view for many lines.
    static QWidget* textView(EditorWindowController& editor) {
        if (editor.linesView_) return editor.linesView_;
        return editor.textView_;
    }
    static EditorTextView* linesView(EditorWindowController& editor) { return editor.linesView_; }
    static QLabel* status(EditorWindowController& editor) { return editor.status_; }
    // Says why the text is read-only; hidden when it is not.
    static QLabel* readOnlyNotice(EditorWindowController& editor) { return editor.readOnlyNotice_; }
    static QPushButton* saveButton(EditorWindowController& editor) { return editor.saveButton_; }
    static bool isReadOnly(EditorWindowController& editor) {
        return editor.linesView_ ? editor.linesView_->isReadOnly() : editor.textView_->isReadOnly();
    }
    // The text as shown, its breaks as line feeds.
    static QString shownText(EditorWindowController& editor) {
        if (!editor.linesView_) return editor.textView_->toPlainText();
        std::u16string text = editor.linesView_->buffer().wholeText();
        std::replace(text.begin(), text.end(), EditorTextBuffer::lineBreak, u'\n');
        return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
    }
    // Puts the caret at `position` of the text.
    static void placeCursor(EditorWindowController& editor, std::size_t position) {
        if (editor.linesView_) return editor.linesView_->setSelection(position, position);
        QTextCursor cursor(editor.textView_->document());
        cursor.setPosition(static_cast<int>(position));
        editor.textView_->setTextCursor(cursor);
    }
    // Selects the first `from` in the text and puts `to` in its place, as pasting over it does; false
    // when the text does not hold it.
    static bool replaceFirst(EditorWindowController& editor, const QString& from, const QString& to) {
        if (!editor.linesView_) {
            QTextCursor cursor = editor.textView_->document()->find(from);
            if (cursor.isNull()) return false;
            cursor.insertText(to);
            return true;
        }
        const std::u16string text = editor.linesView_->buffer().wholeText();
        const std::size_t found =
            text.find(std::u16string_view(reinterpret_cast<const char16_t*>(from.utf16()), from.size()));
        if (found == std::u16string::npos) return false;
        editor.linesView_->setSelection(found, found + static_cast<std::size_t>(from.size()));
        editor.linesView_->insertText(to);
        return true;
    }
};

}  // namespace skerro
