/*
 * Checks the sound resources as raw WAVE bytes, then the playback that loads them. The first test
 * walks from each enum value through its raw value to a resource name and reads the header fields
 * at fixed offsets. The second works on the shared settings and has to look at the silent state
 * before it plays anything with sounds on.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "platform/ui/ApplicationResources.h"
#include "platform/ui/Sounds.h"
#include "settings/AppSettings.h"
#include "settings/ui/FileActionSoundPlayback.h"

using namespace skerro;

namespace {

constexpr FileActionSound allSounds[] = {FileActionSound::click, FileActionSound::copy, FileActionSound::move,
                                         FileActionSound::delete_};

// The little-endian number at `offset`.
std::uint32_t readNumber(const QByteArray& bytes, int offset, int size) {
    // Goes from the highest byte down: the bytes 01 00 give 0, then 0 << 8 | 1 = 1. The cast to
    // unsigned char keeps a byte of 0x80 or more from being sign-extended over the upper bits.
    std::uint32_t value = 0;
    for (int index = size - 1; index >= 0; --index)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + index]);
    return value;
}

}  // namespace

TEST(FileActionSoundTest, EverySoundIsAShortWaveResource) {
    ensureApplicationResources();
    for (FileActionSound sound : allSounds) {
        EXPECT_EQ(fileActionSoundFromRawValue(rawValue(sound)), sound);
        const QString name =
            QStringLiteral(":/sounds/skerro-") + QString::fromUtf8(rawValue(sound).data()) + QStringLiteral(".wav");
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const QByteArray bytes = file.readAll();
        // Must stop the test here, as the reads below reach up to offset 31 and the length is what
        // follows the first 44 bytes.
        ASSERT_GT(bytes.size(), 44) << name.toStdString();
        EXPECT_EQ(bytes.left(4), "RIFF");
        EXPECT_EQ(bytes.mid(8, 4), "WAVE");
        EXPECT_EQ(readNumber(bytes, 20, 2), 1u) << "PCM";
        const std::uint32_t bytesPerSecond = readNumber(bytes, 28, 4);
        ASSERT_GT(bytesPerSecond, 0u);
        // Data bytes divided by bytes per second: 8820 bytes at 88200 per second would be 0.1 s.
        const double seconds = static_cast<double>(bytes.size() - 44) / bytesPerSecond;
        EXPECT_GT(seconds, 0.005) << name.toStdString();
        EXPECT_LT(seconds, 0.5) << name.toStdString() << ": an interface sound stays short";
    }
    EXPECT_EQ(rawValue(FileActionSound::delete_), "delete");
    EXPECT_FALSE(fileActionSoundFromRawValue("Delete"));
}

TEST(FileActionSoundTest, SoundsAreLoadedAndPlayedOnlyWhileTheSettingIsOn) {
    AppSettings& settings = AppSettings::shared();
    settings.setActionSounds(false);
    for (FileActionSound sound : allSounds) play(sound);
    for (FileActionSound sound : allSounds)
        EXPECT_EQ(loadedSound(sound), nullptr) << rawValue(sound) << " was loaded with sounds off";

    settings.setActionSounds(true);
    play(FileActionSound::copy);
    play(FileActionSound::copy);  // again at once: stopped and restarted, without an audio device silently
    const Sound* copy = loadedSound(FileActionSound::copy);
    // Ends the test on null, because the wait below dereferences the pointer.
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(loadedSound(FileActionSound::move), nullptr);
    // Qt reads sounds on a thread of its own; let it finish before the process ends.
    EXPECT_TRUE(QTest::qWaitFor([copy] { return !copy->isLoading(); }, 5000));
}
