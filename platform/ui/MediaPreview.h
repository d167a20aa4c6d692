#pragma once

#include <filesystem>
#include <memory>

#include <QMediaPlayer>
#include <QString>
#include <QWidget>

class QAudioOutput;
class QFile;
class QLabel;
class QSlider;
class QToolButton;
class QVideoWidget;

namespace skerro {

// Plays one audio or video file inside a preview: the picture (the file's icon for sound), a
// play/pause button, a position slider and the time. The file is opened once, as a regular file and
// without following a final link; the player reads from that descriptor, so the name is not opened
// again and a name that is not UTF-8 plays as well. The controls take no keyboard focus: the keys
// stay with the window around the preview. Main thread only.
class MediaPreview : public QWidget {
    Q_OBJECT

public:
    enum class Kind { none, audio, video };
    // By the lower-cased extension alone; nothing is read.
    static Kind kindOf(const std::filesystem::path& file);

    explicit MediaPreview(QWidget* parent = nullptr);
    ~MediaPreview() override;

    // Starts loading `file`, and playing it once loaded when `autoplay` is set. False, with failure()
    // saying why, when it cannot be played at all: it is no regular file, or it is sound and this
    // machine has no audio output. A file the player then cannot read ends in failed().
    bool open(const std::filesystem::path& file, bool autoplay);
    void togglePlayback();
    bool isReady() const { return ready_; }
    bool hasFailed() const { return !failure_.isEmpty(); }
    const QString& failure() const { return failure_; }

signals:
    // The file is loaded and can play (its length is known).
    void ready();
    // The player cannot play the file; the preview shows the file's facts instead.
    void failed(const QString& reason);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // Tests reach the widgets through tests/platform/ui/MediaPreviewTestAccess.h.
    friend struct MediaPreviewTestAccess;
    void fail(const QString& reason);
    void refreshControls();

    Kind kind_ = Kind::none;
    bool autoplay_ = false;
    bool ready_ = false;
    QString failure_;
    std::unique_ptr<QFile> source_;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
    QVideoWidget* video_ = nullptr;
    QLabel* icon_ = nullptr;
    QToolButton* playButton_ = nullptr;
    QSlider* position_ = nullptr;
    QLabel* time_ = nullptr;
};

}  // namespace skerro
