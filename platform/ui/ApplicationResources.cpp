/*
 * Makes the program's embedded resources available and sets the language of its own and Qt's
 * texts. The three language functions do not call one another, so a caller wanting all of them
 * calls each. Only builtInTranslationTable() needs the embedded resources, and it registers them
 * itself.
 */
#include "platform/ui/ApplicationResources.h"

#include <QtCore/qglobal.h>
#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QResource>
#include <QTranslator>

#include "platform/MessageCatalogue.h"

// Q_INIT_RESOURCE must be used outside any namespace.
static void initSkerroResources() {
    Q_INIT_RESOURCE(skerro);
    Q_INIT_RESOURCE(skerro_catalogues);
}

namespace skerro {

void ensureApplicationResources() {
    // The static's initializer runs once, even when several threads arrive together.
    static const bool registered = [] {
        initSkerroResources();
        return true;
    }();
    (void)registered;
}

std::optional<std::map<std::string, std::string>> builtInTranslationTable(const std::string& language) {
    ensureApplicationResources();
    QFile file(QStringLiteral(":/skerro/locale/%1.mo").arg(QString::fromStdString(language)));
    // The size is checked before reading, so an oversized catalogue is not loaded at all.
    if (!file.open(QIODevice::ReadOnly) || file.size() > static_cast<qint64>(largestMessageCatalogue))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return parseMessageCatalogue(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool installQtTranslation(const std::string& language) {
    auto* application = QCoreApplication::instance();
    if (!application) return false;
    // The application owns the translator, which must live as long as it is installed.
    auto* translator = new QTranslator(application);
    if (!translator->load(QStringLiteral("qtbase_%1").arg(QString::fromStdString(language)),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        // Deleted here because the application would otherwise keep the unused object until it
        // ends.
        delete translator;
        return false;
    }
    return true;
}

void applyQtLocale(const std::string& language) {
    const QLocale system = QLocale::system();
    const QLocale wanted(QString::fromStdString(language));
    if (wanted.language() == QLocale::C) return;  // a language Qt does not know: leave the default alone
    // With "de" wanted, a de_AT system keeps its own locale, while an en_US system gets plain
    // "de".
    QLocale::setDefault(system.language() == wanted.language() ? system : wanted);
}

}  // namespace skerro
