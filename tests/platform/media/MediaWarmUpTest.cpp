#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include "MediaTestSupport.h"
#include "media/Media.h"
#include "media/MediaEngine.h"
#include "media/MediaPlayer.h"
#include "media/MediaWarmUp.h"
#include "support/TestEnvironment.h"
#include "ui/VideoView.h"

using namespace platform;
using testsupport::mediaFixture;

namespace {

// The engine's sound goes to the ALSA device "default", which here writes
// every sample played into a file.
class MediaWarmUpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_sound = testsupport::tempFolder() + QStringLiteral("/sound.raw");
        const QString configuration = testsupport::tempFolder() + QStringLiteral("/asound.conf");
        QFile file(configuration);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("pcm.!default { type file; slave.pcm { type null }; file \"%1\"; format raw }\n")
                .arg(m_sound)
                .toUtf8());
        file.close();
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(configuration));
        MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=alsa")});
    }

    void TearDown() override
    {
        qunsetenv("ALSA_CONFIG_PATH");
        MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});
    }

    // Opens a clip in a view, as the player's screen does, and waits for
    // its picture.
    static void showsAPicture()
    {
        VideoView view;
        view.resize(64, 48);
        view.show();
        MediaPlayer player;
        player.setDrawable(&view);
        player.setMedia(
            Media::mediaWithURL(QUrl::fromLocalFile(mediaFixture(QStringLiteral("counter.mp4")))));
        player.play();
        ASSERT_TRUE(testsupport::waitFor([&] { return view.framesShown() > 0; }));
        EXPECT_EQ(view.currentFrame().size(), QSize(64, 48));
    }

    qint64 soundPlayed() const { return QFileInfo(m_sound).exists() ? QFileInfo(m_sound).size() : -1; }

    QString m_sound;
};

TEST_F(MediaWarmUpTest, WarmsUpSilentlyBesideAClipTheUserOpens)
{
    MediaWarmUp warmUp;
    warmUp.start();
    // It plays on its own thread: starting it does not wait for its picture.
    EXPECT_FALSE(warmUp.isFinished());

    // A clip opened meanwhile shows its picture.
    showsAPicture();
    ASSERT_TRUE(testsupport::waitFor([&] { return warmUp.isFinished(); }));
    EXPECT_TRUE(warmUp.reachedPicture());

    // Its sound went nowhere, though a clip with sound is heard.
    EXPECT_EQ(soundPlayed(), -1);
    MediaPlayer heard;
    heard.setMedia(Media::mediaWithURL(QUrl::fromLocalFile(mediaFixture(QStringLiteral("tone.wav")))));
    heard.play();
    EXPECT_TRUE(testsupport::waitFor([&] { return soundPlayed() > 0; }));
}

// The application quits at any moment of the warm-up: it stops and is
// waited for, and the engine plays on.
TEST_F(MediaWarmUpTest, EndsEarlyAtAnyMoment)
{
    for (const int ms : {0, 5, 30, 100}) {
        SCOPED_TRACE(ms);
        MediaWarmUp warmUp;
        warmUp.start();
        QTest::qWait(ms);
    }
    showsAPicture();
}

} // namespace
