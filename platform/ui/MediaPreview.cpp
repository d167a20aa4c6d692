/*
 * Plays a sound or video file from a descriptor it opens and checks itself. open() picks the kind
 * by extension, hands the descriptor to a QFile, wires the player's signals and only then sets the
 * source; from there the player's signals drive the widget. The first loaded or buffered status
 * sets ready_, which enables the controls, and the first error ends in fail(), which clears it
 * again. refreshControls() derives the button and the time from the player's current state, so it
 * can be called after any change.
 */
#include "platform/ui/MediaPreview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include "platform/Localizer.h"
#include "platform/TextHelpers.h"
#include "platform/ui/QtText.h"
#include "platform/ui/SystemSymbols.h"
#include "platform/ui/Workspace.h"

namespace fs = std::filesystem;

namespace skerro {

namespace {

// "m:ss", or "h:mm:ss" from one hour on.
QString clock(qint64 milliseconds) {
    // 65000 ms gives "1:05" and 3725000 ms gives "1:02:05": minutes are padded to two digits only
    // behind an hour. A negative time counts as zero.
    const qint64 seconds = std::max<qint64>(0, milliseconds) / 1000;
    const qint64 hours = seconds / 3600;
    const QString minutesAndSeconds =
        QStringLiteral("%1:%2")
            .arg(hours > 0 ? (seconds / 60) % 60 : seconds / 60, hours > 0 ? 2 : 1, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(minutesAndSeconds) : minutesAndSeconds;
}

}  // namespace

MediaPreview::Kind MediaPreview::kindOf(const fs::path& file) {
    // Formats the desktop's media framework plays; playlists are left out on purpose, since a player
    // would fetch what they name.
    static constexpr std::array<std::string_view, 10> sound = {".mp3", ".m4a",  ".wav", ".aiff", ".aif",
                                                               ".aac", ".flac", ".oga", ".ogg",  ".opus"};
    static constexpr std::array<std::string_view, 6> moving = {".mp4", ".mov", ".m4v", ".webm", ".mkv", ".ogv"};
    const std::string extension =
        QString::fromStdString(sanitizedUTF8(file.extension().native())).toLower().toStdString();
    // A bare ".mp3" has no extension by std::filesystem's rules, so it is no media file;
    // "song.MP3" is lowered and counts as audio.
    if (file.stem().empty() || extension.empty()) return Kind::none;
    for (std::string_view candidate : sound)
        if (extension == candidate) return Kind::audio;
    for (std::string_view candidate : moving)
        if (extension == candidate) return Kind::video;
    return Kind::none;
}

MediaPreview::MediaPreview(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    video_ = new QVideoWidget(this);
    video_->setMinimumSize(1, 1);
    video_->hide();
    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    icon_->setMinimumSize(1, 1);
    // With the size hint ignored, the icon's pixmap cannot force the layout to grow.
    icon_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    icon_->hide();
    layout->addWidget(video_, 1);
    layout->addWidget(icon_, 1);

    auto* controls = new QHBoxLayout();
    controls->setContentsMargins(8, 4, 8, 4);
    playButton_ = new QToolButton(this);
    playButton_->setFocusPolicy(Qt::NoFocus);
    playButton_->setAutoRaise(true);
    connect(playButton_, &QToolButton::clicked, this, [this] { togglePlayback(); });
    position_ = new QSlider(Qt::Horizontal, this);
    position_->setFocusPolicy(Qt::NoFocus);
    // The slider has no travel until durationChanged gives the length.
    position_->setRange(0, 0);
    time_ = new QLabel(this);
    time_->setTextFormat(Qt::PlainText);
    controls->addWidget(playButton_);
    controls->addWidget(position_, 1);
    controls->addWidget(time_);
    layout->addLayout(controls);
    refreshControls();
}

MediaPreview::~MediaPreview() {
    // The player reads from the file object: it must stop and go first.
    if (player_) {
        // As a child of this widget the player would otherwise be deleted by ~QWidget, which runs
        // after the member source_ is already destroyed.
        player_->stop();
        delete player_;
        player_ = nullptr;
    }
}

bool MediaPreview::open(const fs::path& file, bool autoplay) {
    kind_ = kindOf(file);
    autoplay_ = autoplay;
    // O_NONBLOCK keeps a named pipe from blocking the open, and O_NOFOLLOW makes a final symbolic
    // link fail. The type is then checked on the descriptor, so the check and the playback concern
    // the same file.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (kind_ == Kind::none || fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (fd >= 0) ::close(fd);
        failure_ = localText("This file cannot be played.");
        return false;
    }
    source_ = std::make_unique<QFile>();
    // The QFile owns the descriptor only once this succeeds, so the failure branch closes it by
    // hand.
    if (!source_->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        failure_ = localText("This file cannot be played.");
        return false;
    }
    // Without an output device the player gets no audio output at all (some backends crash when
    // handed a device that is not there): a video then plays without its sound, and sound alone is
    // not tried.
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() && kind_ == Kind::audio) {
        failure_ = localText("No audio output is available, so the sound cannot be played.");
        return false;
    }

    player_ = new QMediaPlayer(this);
    if (!device.isNull()) {
        audio_ = new QAudioOutput(device, this);
        player_->setAudioOutput(audio_);
    }
    if (kind_ == Kind::video) {
        player_->setVideoOutput(video_);
        video_->show();
    } else {
        icon_->setPixmap(Workspace::icon(file).pixmap(128, 128));
        icon_->show();
    }
    // The signals are connected before the source is set, so a status reported during loading is
    // not missed.
    connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus media) {
        switch (media) {
            case QMediaPlayer::InvalidMedia: fail(localText("This file cannot be played.")); return;
            case QMediaPlayer::LoadedMedia:
            case QMediaPlayer::BufferedMedia:
                // Both statuses can arrive for one file, and buffering can recur; the flag lets
                // autoplay and ready() happen once.
                if (!ready_ && failure_.isEmpty()) {
                    ready_ = true;
                    if (autoplay_) player_->play();
                    emit ready();
                }
                break;
            default: break;
        }
        refreshControls();
    });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString&) {
        if (error != QMediaPlayer::NoError) fail(localText("This file cannot be played."));
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this, [this] { refreshControls(); });
    connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        // QSlider counts in int, so the length in milliseconds is capped at INT_MAX, a little
        // under 25 days.
        position_->setRange(0, static_cast<int>(std::min<qint64>(duration, INT_MAX)));
        refreshControls();
    });
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        // While the user drags the handle, playback must not pull it back.
        if (!position_->isSliderDown()) position_->setValue(static_cast<int>(std::min<qint64>(position, INT_MAX)));
        refreshControls();
    });
    // sliderMoved comes from dragging and not from setValue(), so the position updates above do
    // not turn into seeks.
    connect(position_, &QSlider::sliderMoved, this, [this](int value) { player_->setPosition(value); });
    // The name is only a hint of the format; the bytes come from the descriptor opened above.
    QUrl hint;
    hint.setPath(QString::fromStdString(sanitizedUTF8(file.filename().native())));
    player_->setSourceDevice(source_.get(), hint);
    refreshControls();
    return true;
}

void MediaPreview::togglePlayback() {
    if (!player_ || !ready_) return;
    if (player_->playbackState() == QMediaPlayer::PlayingState)
        player_->pause();
    else
        player_->play();
}

void MediaPreview::hideEvent(QHideEvent* event) {
    // Out of sight is out of hearing: a preview that goes away stops making sound.
    if (player_ && player_->playbackState() == QMediaPlayer::PlayingState) player_->pause();
    QWidget::hideEvent(event);
}

void MediaPreview::fail(const QString& reason) {
    // One bad file can raise both InvalidMedia and errorOccurred; the first reason stays and
    // failed() is emitted once.
    if (!failure_.isEmpty()) return;
    failure_ = reason;
    // Cleared before stop(), whose state change can run refreshControls().
    ready_ = false;
    if (player_) player_->stop();
    refreshControls();
    // Emitted last, since the receiver may discard this preview in response.
    emit failed(reason);
}

// Also runs from the constructor, before there is a player: the button is then disabled and the
// time is empty.
void MediaPreview::refreshControls() {
    const bool playing = player_ && player_->playbackState() == QMediaPlayer::PlayingState;
    const QString title = playing ? localText("Pause") : localText("Play");
    playButton_->setIcon(systemSymbolImage(playing ? "pause.fill" : "play.fill"));
    playButton_->setText(title);
    playButton_->setToolTip(title);
    playButton_->setEnabled(ready_);
    position_->setEnabled(ready_ && player_ && player_->isSeekable());
    time_->setText(player_ ? clock(player_->position()) + QStringLiteral(" / ") + clock(player_->duration())
                           : QString());
}

}  // namespace skerro
