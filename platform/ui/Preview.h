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

// What a preview shows of a file, decided without widgets: an image within the thumbnail limits,
// else the head of a text file, else only the file's facts beside its icon.
struct PreviewContent {
    enum class Kind { image, text, facts };
    Kind kind = Kind::facts;
    std::optional<QImage> image;
    std::string text;   // the head of a text file (at most headBytes), UTF-8
    std::string facts;  // name, size and date, one per line
    static constexpr std::int64_t headBytes = 64 * 1024;
    static constexpr int imageSide = 1024;

    // Reads at most headBytes (or the bounded image decode); never follows a final link, never
    // blocks on a pipe.
    static PreviewContent of(const std::filesystem::path& file);
};

// The small preview window of the selection (Quick Look): a single file shown as PreviewContent.
// Space (without Ctrl, Alt or Meta) and Escape close it. `onClosed` runs once it has closed.
class PreviewWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* objectNameForTests = "PreviewWindow";
    explicit PreviewWindow(QWidget* parent = nullptr);

    void showFile(const std::filesystem::path& file);
    const PreviewContent& content() const { return content_; }
    std::function<void()> onClosed;

    // A plain Space: the key without Ctrl, Alt or Meta (Shift and the rest do not matter).
    static bool isPlainSpace(int key, Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    PreviewContent content_;
    QLabel* picture_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QLabel* facts_ = nullptr;
};

}  // namespace skerro
