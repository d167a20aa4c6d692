#include <gtest/gtest.h>

#include <QTest>

#include "platform/ui/ApplicationResources.h"
#include "platform/ui/Sounds.h"

using namespace skerro;

TEST(SoundsTest, LoadsExistingSoundsOnlyAndPlaysSilentlyWithoutAnAudioDevice) {
    ensureApplicationResources();
    EXPECT_EQ(Sound::load(QStringLiteral(":/sounds/skerro-none.wav")), nullptr);
    EXPECT_EQ(Sound::load(QStringLiteral("/nonexistent/sound.wav")), nullptr);

    auto sound = Sound::load(QStringLiteral(":/sounds/skerro-click.wav"));
    ASSERT_NE(sound, nullptr);
    // CI machines have no audio device: playing, and playing again at once, must neither fail nor hang.
    sound->playFromStart();
    sound->playFromStart();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !sound->isLoading(); }, 5000)) << "the sound was never read";
}
