#include "engine/ui/ErrorPrompt.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "engine/TransferPromptContent.h"
#include "engine/ui/TransferChrome.h"
#include "settings/ui/RetroToolbarButton.h"

namespace skerro {

ErrorPrompt::ErrorPrompt(const std::exception_ptr& error, const std::filesystem::path& item, QWidget* parent)
    : QMessageBox(parent) {
    const ErrorPromptContent content = ErrorPromptContent::make(error, item);
    setObjectName(QStringLiteral("ErrorPrompt"));
    setIcon(QMessageBox::Warning);
    setWindowModality(Qt::ApplicationModal);
    // A file name such as "<b>x</b>" reads as written, never as markup.
    setTextFormat(Qt::PlainText);
    setText(QString::fromStdString(content.message));
    const QString informative = QString::fromStdString(content.informativeText);
    setInformativeText(informative);
    for (QLabel* label : findChildren<QLabel*>())
        if (label->text() == informative) label->setTextFormat(Qt::PlainText);

    const std::array<std::string, 4> titles = ErrorPromptContent::buttonTitles();
    for (std::size_t index = 0; index < titles.size(); ++index) {
        if (index == 2 && !content.offersRetry) continue;
        // One role for all four keeps them in their order on every desktop's button layout.
        // Beveled in the retro styles, a desktop push button in the others.
        auto* button = new RetroToolbarButton(QString::fromStdString(titles[index]).replace('&', QStringLiteral("&&")));
        addButton(button, QMessageBox::ActionRole);
        buttons_[index] = button;
    }
    setDefaultButton(buttons_[0]);
    setEscapeButton(buttons_[3]);
    applyTransferChrome(*this);
}

ErrorAnswer ErrorPrompt::answer() const {
    for (std::size_t index = 0; index < buttons_.size(); ++index)
        if (buttons_[index] != nullptr && clickedButton() == buttons_[index])
            return ErrorPromptContent::answer(static_cast<int>(index));
    return ErrorAnswer::cancel;
}

ErrorAnswer ErrorPrompt::run(const std::exception_ptr& error, const std::filesystem::path& item, QWidget* parent) {
    // Held weakly: a parent window that goes while the question waits takes the prompt with it.
    QPointer<ErrorPrompt> prompt = new ErrorPrompt(error, item, parent);
    bringQuestionToFront(*prompt);
    prompt->exec();
    if (!prompt) return ErrorAnswer::cancel;
    const ErrorAnswer answer = prompt->answer();
    delete prompt.data();
    return answer;
}

}  // namespace skerro
