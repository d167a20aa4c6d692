/*
 * Drives the Qt application from a test: it moves queued work along, reads back what the interface
 * shows, and restores shared state between tests. pumpEvents is the base; pumpUntil repeats it
 * against a deadline, and resetUi uses both to let closed windows and their background work
 * finish. The icon helpers write a small theme under the sandbox and read colours back from drawn
 * icons.
 */
#include "support/UiTesting.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QTest>
#include <QWidget>

#include "engine/BackgroundJob.h"
#include "platform/Dispatch.h"
#include "settings/AppSettings.h"
#include "settings/ui/ToolWindowController.h"
#include "support/TestEnvironment.h"

namespace skerro::test {

void useTheme(const ColorTheme& theme) { AppSettings::shared().setTheme(theme); }

namespace {

void collectAccessibleTexts(QAccessibleInterface* node, int depth, std::vector<std::string>& texts) {
    // The depth limit ends the walk even if a tree were to loop back on itself; the root counts as
    // depth 0.
    if (node == nullptr || !node->isValid() || depth > 64) return;
    for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value}) {
        const QString text = node->text(kind);
        if (!text.isEmpty()) texts.push_back(text.toStdString());
    }
    const int count = node->childCount();
    for (int index = 0; index < count; ++index) collectAccessibleTexts(node->child(index), depth + 1, texts);
}

}  // namespace

std::vector<std::string> accessibleTexts(QObject* root) {
    std::vector<std::string> texts;
    collectAccessibleTexts(QAccessible::queryAccessibleInterface(root), 0, texts);
    return texts;
}

void pumpEvents() {
    // One source can queue work for another, such as a drained call that posts an event, so
    // several rounds are made. The number is fixed, so work that keeps queuing more cannot hold
    // the caller here.
    for (int round = 0; round < 3; ++round) {
        Dispatch::main().drain();
        QCoreApplication::processEvents();
        // processEvents alone may leave deleteLater() objects alive, so their deletion is sent
        // explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

bool pumpUntil(const std::function<bool()>& condition, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so one that already holds succeeds even with
    // `seconds` at 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pumpEvents();
        // The short wait gives worker threads time to make progress between rounds.
        QTest::qWait(5);
    }
    return true;
}

void resetUi() {
    // Walks a copy, so a close that changes the list of open windows cannot disturb the loop.
    for (auto& controller : std::vector(ToolWindowController::openWindows()))
        if (controller->window() != nullptr) controller->window()->close();
    ToolWindowController::openWindows().clear();
    // A closed window's background work has ended before the next test begins: a worker left running
    // would report into the next test's windows, or lay out text while the toolkit is torn down at exit.
    if (!pumpUntil([] { return BackgroundJob::outstandingCount() == 0; }, 120))
        ADD_FAILURE() << BackgroundJob::outstandingCount() << " background runs or calls still going after their "
                      << "windows closed";
    // Setting the theme saves and notifies observers, so it is skipped when the System theme is
    // already in place.
    if (AppSettings::shared().theme().name != ColorTheme::system().name) useTheme(ColorTheme::system());
    QApplication::setPalette(QPalette());
    pumpEvents();
}

void installIconTheme(const std::map<std::string, QColor>& icons) {
    const std::filesystem::path root = sandboxRoot() / "icon-themes";
    const std::filesystem::path theme = root / "skerro-test";
    const std::filesystem::path folder = theme / "16x16" / "apps";
    // Icons from an earlier call must not remain, or a name missing from `icons` would still be
    // found.
    std::filesystem::remove_all(theme);
    std::filesystem::create_directories(folder);
    // The Directories entry has to match `folder`, or the images are not found. The temporary
    // stream closes at the end of the statement, so the index is complete before Qt reads it.
    std::ofstream(theme / "index.theme") << "[Icon Theme]\nName=Skerro Test\nComment=For tests\n"
                                            "Directories=16x16/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n";
    for (const auto& [name, color] : icons) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(color);
        image.save(QString::fromStdString((folder / (name + ".png")).string()));
    }
    QIcon::setThemeSearchPaths({QString::fromStdString(root.string())});
    // Switching away and back makes Qt forget what it looked up in an earlier theme of this name.
    QIcon::setThemeName(QString());
    QIcon::setThemeName(QStringLiteral("skerro-test"));
}

void removeIconTheme() {
    QIcon::setThemeName(QString());
    QIcon::setThemeSearchPaths({});
}

QColor iconColor(const QIcon& icon) {
    if (icon.isNull()) return {};
    return icon.pixmap(16, 16).toImage().pixelColor(8, 8);
}

bool sameColor(const QColor& a, const QColor& b, int tolerance) {
    // Two invalid colours count as the same, an invalid and a valid one do not.
    if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
    QColor x = a.toRgb(), y = b.toRgb();
    // Each component is judged alone: red 200 against 203 passes with a tolerance of 3 and fails
    // with 2.
    return std::abs(x.red() - y.red()) <= tolerance && std::abs(x.green() - y.green()) <= tolerance &&
           std::abs(x.blue() - y.blue()) <= tolerance;
}

}  // namespace skerro::test
