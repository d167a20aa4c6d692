/*
 * Builds Qt message boxes and menus from the panels' plain descriptions. An alert's box is shown
 * without waiting, and its answer comes back through a callback with the position of the pressed
 * button, or -1 when the box goes away unanswered. `makePanelMenu` turns a list of items into a
 * menu whose enabled entries run their closures.
 */
#include "panels/ui/PanelAlertPresenter.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "settings/ui/Alerts.h"

namespace skerro {

namespace {

// Shown as typed: an "&" makes no keyboard accelerator.
QString plainTitle(const std::string& title) { return qt(title).replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

void PanelAlertPresenter::showAlert(const PanelAlert& alert, Answer answer) {
    auto* box = new QMessageBox(alertParent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("PanelAlert"));
    // A file name such as "<b>x</b>" must read as written, not be taken for markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(qt(alert.message));
    const QString informative = qt(alert.informativeText);
    box->setInformativeText(informative);
    // The informative text sits in a label of its own that QMessageBox does not hand out, so it is
    // found by its text. If the message reads the same, both labels match and both become plain.
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->text() == informative) label->setTextFormat(Qt::PlainText);
    box->setIcon(alert.style == PanelAlert::Style::informational ? QMessageBox::Information : QMessageBox::Warning);
    box->setWindowModality(Qt::ApplicationModal);

    std::vector<QPushButton*> buttons;
    QPushButton* defaultButton = nullptr;
    for (const PanelAlert::Button& spec : alert.buttons) {
        QPushButton* button = box->addButton(plainTitle(spec.title),
                                             spec.answersEscape ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        // Only the button the alert names answers Return, even when another one has the focus.
        button->setAutoDefault(false);
        if (spec.answersReturn) defaultButton = button;
        if (spec.answersEscape) box->setEscapeButton(button);
        buttons.push_back(button);
    }
    if (defaultButton != nullptr) {
        box->setDefaultButton(defaultButton);
    } else if (!buttons.empty()) {
        // No button answers Return: the focus goes to none that would.
        for (QPushButton* button : buttons) button->setDefault(false);
    }

    // Pressing a button and the destruction of the box both report an answer, and a pressed button
    // also closes the box. The shared flag lets only the first one through; both lambdas hold it,
    // so it outlives this call.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [buttons, answer, answered](QAbstractButton* clicked) {
        if (*answered) return;
        *answered = true;
        int index = -1;
        for (std::size_t position = 0; position < buttons.size(); ++position)
            if (buttons[position] == clicked) index = static_cast<int>(position);
        if (answer) answer(index);
    });
    // No context object is given, because the box itself is on its way out; the lambda uses only
    // what it captured.
    QObject::connect(box, &QObject::destroyed, [answer, answered] {
        if (*answered) return;
        *answered = true;
        if (answer) answer(-1);
    });
    box->show();
    if (defaultButton != nullptr) defaultButton->setFocus();
}

void PanelAlertPresenter::beep() { QApplication::beep(); }

void PanelAlertPresenter::install() { PanelPresenter::setCurrent(std::make_shared<PanelAlertPresenter>()); }

QMenu* makePanelMenu(const PanelMenu& items, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (const ClosureMenuItem& item : items) {
        if (item.isSeparator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(plainTitle(item.title));
        if (!item.toolTip.empty()) action->setToolTip(qt(item.toolTip));
        if (!item.symbolName.empty()) action->setIcon(systemSymbolImage(item.symbolName));
        action->setEnabled(item.isEnabled());
        // The closure is copied into the connection, so the menu does not depend on `items` after
        // this call. A disabled entry gets no connection.
        if (item.isEnabled()) QObject::connect(action, &QAction::triggered, menu, [block = item.block] { block(); });
    }
    menu->setToolTipsVisible(true);
    return menu;
}

}  // namespace skerro
