/*
 * Builds the page shown for two settings tabs: one centred line of help text, held in the middle
 * by equal stretches above and below. Each call returns a new widget without a parent, so the
 * caller must take ownership of it.
 */
#include "preferences/ui/PendingSettingsPages.h"

#include <QLabel>
#include <QVBoxLayout>

#include "platform/Localizer.h"
#include "preferences/ui/SettingsPage.h"

namespace skerro {

namespace {

QWidget* placeholder(const char* name) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    QLabel* text = makeHelpText("This page is not available yet.", false);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    layout->addStretch(1);
    return page;
}

}  // namespace

QWidget* makeSoftwareUpdatePage(AppSettings&) { return placeholder("softwareUpdatePlaceholder"); }

QWidget* makeLegalPrivacyPage(AppSettings&) { return placeholder("legalPrivacyPlaceholder"); }

}  // namespace skerro
