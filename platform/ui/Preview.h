#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QImage>
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace skerro {

// What a preview shows of a file, decided without widgets: a player for sound and video (by name;
// nothing is read here), an image within the thumbnail limits (a picture, the first page of a PDF or
// a drawn SVG), else the head of a text file, else only the file's facts beside its icon. Only
// regular files are read, each within its bound.
struct PreviewContent {
    enum class Kind { image, text, media, facts };
    Kind kind = Kind::facts;
    std::optional<QImage> image;
    std::string text;   // the head of a text file (at most headBytes), UTF-8
    std::string facts;  // name, size and date, one per line
    // Why a file that should play does not (no audio output, a format the player cannot read);
    // shown under the facts card even where the host shows its own facts.
    std::string notice;
    static constexpr std::int64_t headBytes = 256 * 1024;
    static constexpr int imageSide = 1024;
    // The largest PDF or SVG that is rendered; above it the facts card shows.
    static constexpr std::int64_t documentBytes = 64LL * 1024 * 1024;
    static constexpr std::int64_t drawingBytes = 8LL * 1024 * 1024;

    // Reads at most headBytes (or the bounded image, PDF or SVG decode); never follows a final
    // link, never blocks on a pipe. Safe on any thread.
    static PreviewContent of(const std::filesystem::path& file);
};

class MediaPreview;

// The one previewer every caller shows: the picture, the text, the player or the facts card of one
// file. showFile() reads off the main thread and displays when the newest request is done; display()
// shows content the caller already has. A file that cannot be played falls back to the facts card
// with a line that says so. Main thread only.
class PreviewView : public QWidget {
    Q_OBJECT

public:
    explicit PreviewView(QWidget* parent = nullptr);

    // Reads the file on a background queue; a later showFile() or clear() wins over an earlier one.
    void showFile(const std::filesystem::path& file);
    void display(const std::filesystem::path& file, PreviewContent content);
    void clear();
    // Hides the facts line under the picture, for hosts that show their own facts.
    void setShowsFacts(bool shows);
    // Whether sound and video start playing as soon as they are loaded (off at creation).
    void setStartsPlayback(bool starts) { startsPlayback_ = starts; }

    // The player while a sound or video file is shown; none otherwise.

    const std::optional<std::filesystem::path>& file() const { return file_; }
    const PreviewContent& content() const { return content_; }
    bool isLoading() const { return loading_; }
    // How many reads have been started (each showFile() starts one).
    std::uint64_t loadCount() const { return loadCount_; }

signals:
    void loaded();

private:
    // Tests reach the widgets through tests/platform/ui/PreviewViewTestAccess.h.
    friend struct PreviewViewTestAccess;
    void dropMedia();
    void showFacts();

    std::optional<std::filesystem::path> file_;
    PreviewContent content_;
    bool loading_ = false;
    std::uint64_t request_ = 0;
    std::uint64_t loadCount_ = 0;
    QLabel* picture_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QLabel* facts_ = nullptr;
    QLabel* notice_ = nullptr;
    MediaPreview* media_ = nullptr;
    bool startsPlayback_ = false;
};

// The small preview window of one file (the archive inspector's Quick Look): a PreviewView that
// shows the file at once. Space (without Ctrl, Alt or Meta) and Escape close it. `onClosed` runs once
// it has closed.
class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* objectNameForTests = "PreviewWindow";
    explicit PreviewWindow(QWidget* parent = nullptr);

    void showFile(const std::filesystem::path& file);
    const PreviewContent& content() const;
    std::function<void()> onClosed;

    // A plain Space: the key without Ctrl, Alt or Meta (Shift and the rest do not matter).
    static bool isPlainSpace(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    PreviewView* view_ = nullptr;
};

}  // namespace skerro
