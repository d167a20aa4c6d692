// Painting one screen of rows of a 100,000-entry folder in a panel's file table, side by side with a
// plain QTableView over a QStandardItemModel holding the same texts (the goal: at most 1.5 times its
// time). A second case scrolls the table from top to bottom, painting every screen, and counts the
// calls that reach the file system meanwhile (the goal: none).
//
// File-system calls are counted by wrapping the C library's entry points in this program: every
// library the table uses (Qt, the C++ library, our own code) reaches the disk through them.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include "BenchSupport.h"
#include "core/FileItem.h"
#include "engine/LocalFileProvider.h"
#include "panels/PanelController.h"
#include "panels/ui/FileTableModel.h"
#include "panels/ui/FileTableView.h"
#include "panels/ui/PanelView.h"
#include "platform/Dispatch.h"
#include "platform/Startup.h"
#include "platform/ui/QtMainQueue.h"
#include "settings/ui/IconCache.h"
#include "settings/ui/ThemePalette.h"

namespace fs = std::filesystem;
using namespace skerro;

// The file-system calls while counting is on.
namespace {

std::atomic<bool> counting{false};
std::atomic<long> fileSystemCalls{0};
std::mutex seenMutex;
std::set<std::string>* seenPaths = new std::set<std::string>();

void note(const char* what, const char* path) {
    if (!counting.load(std::memory_order_relaxed)) return;
    fileSystemCalls.fetch_add(1);
    std::lock_guard lock(seenMutex);
    if (seenPaths->size() < 20) seenPaths->insert(std::string(what) + " " + (path ? path : "(fd)"));
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    note("open", path);
    static auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    note("open64", path);
    static auto real = next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    note("openat", path);
    static auto real = next<int (*)(int, const char*, int, ...)>("openat");
    return real(folder, path, flags, mode);
}

int stat(const char* path, struct stat* info) noexcept {
    note("stat", path);
    static auto real = next<int (*)(const char*, struct stat*)>("stat");
    return real(path, info);
}

int lstat(const char* path, struct stat* info) noexcept {
    note("lstat", path);
    static auto real = next<int (*)(const char*, struct stat*)>("lstat");
    return real(path, info);
}

int fstatat(int folder, const char* path, struct stat* info, int flags) noexcept {
    note("fstatat", path);
    static auto real = next<int (*)(int, const char*, struct stat*, int)>("fstatat");
    return real(folder, path, info, flags);
}

int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* info) noexcept {
    note("statx", path);
    static auto real = next<int (*)(int, const char*, int, unsigned int, struct statx*)>("statx");
    return real(folder, path, flags, mask, info);
}

int access(const char* path, int mode) noexcept {
    note("access", path);
    static auto real = next<int (*)(const char*, int)>("access");
    return real(path, mode);
}

DIR* opendir(const char* path) {
    note("opendir", path);
    static auto real = next<DIR* (*)(const char*)>("opendir");
    return real(path);
}

FILE* fopen(const char* path, const char* mode) {
    note("fopen", path);
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

ssize_t readlink(const char* path, char* buffer, size_t size) noexcept {
    note("readlink", path);
    static auto real = next<ssize_t (*)(const char*, char*, size_t)>("readlink");
    return real(path, buffer, size);
}

}  // extern "C"

namespace {

constexpr int entryCount = 100'000;
constexpr QSize tableSize(900, 720);

const fs::path& benchFolder() {
    static const fs::path* folder = new fs::path([] {
        const char* base = std::getenv("TMPDIR");
        fs::path root = fs::path(base && base[0] == '/' ? base : "/tmp") / "skerro-panel-paint-bench";
        std::error_code ignored;
        fs::remove_all(root, ignored);
        fs::create_directories(root);
        static const char* stems[] = {"Report", "photo", "IMG_", "notes", "Invoice ", "draft-", "Übersicht", "data"};
        static const char* extensions[] = {".txt", ".JPG", ".pdf", ".tar.gz", "", ".md"};
        static const char* rareExtensions[] = {".png", ".mp3", ".odt", ".zip", ".html",
                                               ".c",   ".py",  ".iso", ".deb", ".svg"};
        for (int i = 0; i < entryCount; ++i) {
            std::string name =
                std::string(stems[i % 8]) + std::to_string((i * 7919) % 100'003) + extensions[(i / 8) % 6];
            // A few kinds that show only far down the list, each with an icon of its own to load.
            if (i % 9973 == 0) name = "zz-rare-" + std::to_string(i) + rareExtensions[(i / 9973) % 10];
            fs::path path = root / name;
            if (i % 97 == 0 && i % 9973 != 0) {
                ::mkdir(path.c_str(), 0755);
            } else {
                int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd >= 0) ::close(fd);
            }
        }
        std::atexit([] {
            std::error_code error;
            fs::remove_all(benchFolder(), error);
        });
        return root;
    }());
    return *folder;
}

// A panel listing the folder, its widgets as the main window places them, the cursor on row 3 and
// every fiftieth row marked.
PanelView& panelView() {
    static PanelView* view = [] {
        auto* panel = new PanelController(0, {std::make_shared<PanelTab>(LocalFileProvider::shared(), benchFolder())});
        panel->reloadListing();
        if (!Dispatch::main().runUntil([&] { return !panel->isLoadingListing(); }, 120)) {
            std::fprintf(stderr, "the listing did not finish\n");
            std::exit(1);
        }
        panel->setActive(true);
        panel->moveCursor(3);
        for (int row = 5; row < panel->selection().rowCount(); row += 50) panel->toggleMark(row);
        auto* widget = new PanelView(*panel);
        widget->resize(tableSize.width() + 4, tableSize.height() + 140);
        widget->show();
        QCoreApplication::processEvents();
        return widget;
    }();
    return *view;
}

FileTableView& panelTable() { return panelView().table(); }

// The same texts in a standard model, shown by a plain table of the same size and row height.
QTableView& plainTable() {
    static QTableView* table = [] {
        FileTableModel& source = panelTable().fileModel();
        auto* model = new QStandardItemModel(source.rowCount(), source.columnCount());
        for (int row = 0; row < source.rowCount(); ++row) {
            const PanelColumns::RowTexts texts = source.rowTexts(*source.item(row));
            for (int column = 0; column < source.columnCount(); ++column) {
                const std::string& utf8 = texts[static_cast<std::size_t>(column)];
                auto* cell = new QStandardItem(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
                cell->setEditable(false);
                model->setItem(row, column, cell);
            }
        }
        auto* view = new QTableView();
        view->setModel(model);
        view->resize(panelTable().size());
        view->verticalHeader()->hide();
        view->horizontalHeader()->setFixedHeight(panelTable().horizontalHeader()->height());
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setDefaultSectionSize(panelTable().rowHeight(0));
        view->setShowGrid(false);
        for (int column = 0; column < model->columnCount(); ++column)
            view->setColumnWidth(column, panelTable().columnWidth(column));
        view->show();
        return view;
    }();
    return *table;
}

void paintScreen(QWidget* viewport, QImage& image) {
    QPainter painter(&image);
    viewport->render(&painter);
}

void BM_PaintScreen_PlainTable(benchmark::State& state) {
    QTableView& table = plainTable();
    QImage image(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    paintScreen(table.viewport(), image);
    for (auto _ : state) paintScreen(table.viewport(), image);
    state.counters["rows"] = table.viewport()->height() / table.rowHeight(0);
}

void BM_PaintScreen_PanelTable(benchmark::State& state) {
    FileTableView& table = panelTable();
    QImage image(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    paintScreen(table.viewport(), image);
    for (auto _ : state) paintScreen(table.viewport(), image);
    state.counters["rows"] = table.viewport()->height() / table.rowHeight(0);
}

// A new listing reaching the table: the model's reset and the icons of its kinds.
void BM_ReloadListing_PanelTable(benchmark::State& state) {
    FileTableView& table = panelTable();
    for (auto _ : state) table.fileModel().reload();
}

// Every screen from the top of the folder to its bottom, once per iteration.
void BM_ScrollTopToBottom_PanelTable(benchmark::State& state) {
    FileTableView& table = panelTable();
    QImage image(table.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* bar = table.verticalScrollBar();
    // The first screen loads what is loaded once: the icons of the kinds shown, the fonts.
    bar->setValue(0);
    paintScreen(table.viewport(), image);
    long screens = 0;
    // The wrappers see what Qt asks of the file system.
    fileSystemCalls = 0;
    counting = true;
    const bool seen = QFileInfo::exists(QString::fromStdString(benchFolder().string())) && fileSystemCalls.load() > 0;
    counting = false;
    if (!seen) {
        state.SkipWithError("the file-system wrappers count nothing");
        return;
    }
    {
        std::lock_guard lock(seenMutex);
        seenPaths->clear();
    }
    fileSystemCalls = 0;
    counting = true;
    for (auto _ : state) {
        for (int value = 0; value <= bar->maximum(); value += table.viewport()->height()) {
            bar->setValue(value);
            paintScreen(table.viewport(), image);
            ++screens;
        }
    }
    counting = false;
    state.counters["screens"] = static_cast<double>(screens);
    state.counters["fileSystemCalls"] = static_cast<double>(fileSystemCalls.load());
    if (fileSystemCalls.load() != 0) {
        std::lock_guard lock(seenMutex);
        std::string seen;
        for (const std::string& call : *seenPaths) seen += call + "; ";
        state.SkipWithError(("scrolling touched the file system: " + seen).c_str());
    }
}

BENCHMARK(BM_PaintScreen_PlainTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintScreen_PanelTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReloadListing_PanelTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollTopToBottom_PanelTable)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The settings and the saved column layout go to a folder of the run's own, never the user's.
    const fs::path settings = bench::makeTemporaryFolder(fs::temp_directory_path(), "skerro-panel-paint-settings");
    ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    ::setenv("XDG_DATA_HOME", settings.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        if (const char* folder = std::getenv("XDG_CONFIG_HOME")) fs::remove_all(folder, ignored);
    });
    prepareProcess();
    QApplication application(argc, argv);
    installQtMainQueue();
    // Icons from an icon theme, as on a desktop.
    if (QIcon::themeName().isEmpty()) {
        QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    ThemePalette::shared().reload();
    std::fprintf(stderr, "panel paint bench folder: %s (%zu rows)\n", benchFolder().c_str(),
                 panelView().panel().listing().rowCount());
    plainTable();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
