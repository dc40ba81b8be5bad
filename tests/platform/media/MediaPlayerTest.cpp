#include <cmath>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>

#include "MediaTestSupport.h"
#include "media/Media.h"
#include "media/MediaEngine.h"
#include "media/MediaPlayer.h"
#include "media/MediaTime.h"
#include "support/TestEnvironment.h"
#include "ui/VideoView.h"

using namespace platform;
using testsupport::mediaFixture;
using testsupport::PlayerRecorder;

namespace {

class MediaPlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});
    }

    void start(MediaPlayer& player, const QString& path)
    {
        player.setDelegate(&recorder);
        player.setMedia(Media::mediaWithURL(QUrl::fromLocalFile(path)));
        player.play();
    }

    PlayerRecorder recorder;
};

TEST(MediaTimeTest, DisplayTexts)
{
    const struct
    {
        std::optional<qint64> ms;
        const char* text;
    } cases[] = {
        {std::nullopt, "--:--"},
        {0, "00:00"},
        {(59 * 60 + 59) * 1000, "59:59"},
        {3600 * 1000, "1:00:00"},
        {(10 * 3600 + 5 * 60) * 1000, "10:05:00"},
        {-75 * 1000, "-01:15"},
        {-500, "00:00"},
        {-(2 * 3600 + 1) * 1000, "-2:00:01"},
    };
    for (const auto& c : cases) {
        const MediaTime time = c.ms ? MediaTime(*c.ms) : MediaTime();
        EXPECT_EQ(time.stringValue(), QString::fromUtf8(c.text)) << (c.ms ? *c.ms : -1);
    }
}

TEST_F(MediaPlayerTest, PlaysTheFixtureToItsEndWithItsTracks)
{
    MediaPlayer player;
    VideoView view;
    view.resize(160, 120);
    view.show();
    player.setDrawable(&view);
    start(player, mediaFixture(QStringLiteral("movie.mkv")));
    ASSERT_TRUE(testsupport::waitFor([&] { return player.state() == MediaPlayerState::Playing; }));
    EXPECT_TRUE(player.isPlaying());
    EXPECT_NEAR(double(player.length()), 3000.0, 50.0);

    const QStringList audio = player.audioTrackNames();
    ASSERT_EQ(audio.size(), 3) << audio.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(audio.first(), QStringLiteral("Disable"));
    const QList<int> audioIds = player.audioTrackIndexes();
    EXPECT_EQ(audioIds.first(), -1);
    EXPECT_EQ(player.videoSubTitlesNames().size(), 2);
    EXPECT_EQ(player.videoSubTitlesIndexes().first(), -1);

    // The French track is the second one.
    EXPECT_TRUE(audio.at(2).contains(QStringLiteral("French"))) << audio.at(2).toStdString();
    player.setCurrentAudioTrackIndex(audioIds.at(2));
    EXPECT_EQ(player.currentAudioTrackIndex(), audioIds.at(2));

    player.setRate(2.0f);
    EXPECT_FLOAT_EQ(player.rate(), 2.0f);

    // A picture: red on the left, blue on the right.
    ASSERT_TRUE(testsupport::waitFor([&] { return view.framesShown() > 0; }));
    const QImage frame = view.currentFrame();
    EXPECT_EQ(frame.size(), QSize(160, 120));
    const QImage shown = view.grab().toImage();
    const QColor left = shown.pixelColor(40, 60);
    const QColor right = shown.pixelColor(120, 60);
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 60);

    ASSERT_TRUE(testsupport::waitFor([&] { return recorder.ended(); }));
    // Late reports of the ended playback never come.
    QTest::qWait(300);
    EXPECT_EQ(recorder.stateNames(), QStringList({"opening", "playing", "stopped"}));
    EXPECT_FALSE(recorder.times.isEmpty());
    EXPECT_FALSE(player.isPlaying());
}

TEST_F(MediaPlayerTest, TheLastPictureOutlivesItsPlayerAndEngine)
{
    // The view holds the engine's own picture: it must stay whole after the
    // player, its video output and the engine are gone.
    VideoView view;
    view.resize(160, 120);
    view.show();
    {
        MediaPlayer player;
        player.setDrawable(&view);
        start(player, mediaFixture(QStringLiteral("movie.mkv")));
        ASSERT_TRUE(testsupport::waitFor([&] { return view.framesShown() > 2; }));
    }
    MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});
    const qint64 shown = view.framesShown();
    QTest::qWait(100);
    EXPECT_EQ(view.framesShown(), shown);
    // Red left and blue right in every pixel above where subtitles go.
    const QImage picture = view.grab().toImage();
    int wrong = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 160; ++x) {
            const QColor colour = picture.pixelColor(x, y);
            wrong += x < 76 ? colour.red() < 200 : x >= 84 && colour.blue() < 200;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(MediaPlayerTest, RemainingTimeIsTheElapsedTimeMinusTheLength)
{
    MediaPlayer player;
    EXPECT_TRUE(player.time().isNull());
    EXPECT_TRUE(player.remainingTime().isNull());
    start(player, mediaFixture(QStringLiteral("movie.mkv")));
    ASSERT_TRUE(testsupport::waitFor([&] { return !player.time().isNull(); }));
    EXPECT_EQ(player.remainingTime().intValue(), player.time().intValue() - player.length());
    EXPECT_LT(player.remainingTime().intValue(), 0);

    // A stop is not reported and forgets the time.
    player.stop();
    const qsizetype reports = recorder.states.size();
    QTest::qWait(200);
    EXPECT_EQ(recorder.states.size(), reports);
    EXPECT_TRUE(player.time().isNull());
}

// A file the engine cannot read, and one it reads to the end without finding
// a picture or a sound in it, both fail once.
TEST_F(MediaPlayerTest, AFileWithNothingPlayableReportsOneError)
{
    for (const char* name : {"corrupt.mkv", "truncated.mp4"}) {
        SCOPED_TRACE(name);
        recorder.states.clear();
        MediaPlayer player;
        start(player, mediaFixture(QString::fromUtf8(name)));
        ASSERT_TRUE(testsupport::waitFor([&] { return recorder.ended(); }));
        QTest::qWait(300);
        EXPECT_EQ(recorder.states.count(MediaPlayerState::Error), 1);
        EXPECT_FALSE(recorder.states.contains(MediaPlayerState::Stopped));
        EXPECT_EQ(player.framesDisplayed(), 0);
    }
}

TEST_F(MediaPlayerTest, NamesWithSpecialCharactersPlay)
{
    const QString odd = testsupport::tempFolder() + QStringLiteral("/a #1 %41 b?ü.wav");
    ASSERT_TRUE(QFile::copy(mediaFixture(QStringLiteral("tone.wav")), odd));
    MediaPlayer player;
    start(player, odd);
    ASSERT_TRUE(testsupport::waitFor([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.stateNames(), QStringList({"opening", "playing", "stopped"}));
}

TEST_F(MediaPlayerTest, WithoutAnEngineThePlaybackFails)
{
    MediaEngine::shared().setTestingArguments({QStringLiteral("--no-such-option-anywhere")});
    {
        MediaPlayer player;
        start(player, mediaFixture(QStringLiteral("tone.wav")));
        EXPECT_TRUE(testsupport::waitFor([&] { return recorder.ended(); }));
        EXPECT_EQ(recorder.stateNames(), QStringList({"error"}));
    }
    MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});
}

// What the process writes to its standard error while `action` runs: the
// engine's and the sound libraries' lines go straight to it.
QByteArray standardErrorOf(const std::function<void()>& action)
{
    const QString path = testsupport::tempFolder() + QStringLiteral("/stderr.txt");
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file
        = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    action();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile written(path);
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray("<unreadable>");
}

// With no sound server and no ALSA device, a playback with sound plays to
// its end and says so once, where the engine would retry the device for
// every piece of sound and write the same errors each time.
TEST_F(MediaPlayerTest, WithoutASoundDeviceAPlaybackSaysSoOnce)
{
    const QString configuration = testsupport::tempFolder() + QStringLiteral("/no-devices.conf");
    QFile file(configuration);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("ALSA_CONFIG_PATH", QFile::encodeName(configuration));
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + testsupport::tempFolder() + "/none"));
    // The engine's own choice of output, as in the application.
    MediaEngine::shared().setTestingArguments({});
    const QByteArray errors = standardErrorOf([this] {
        MediaPlayer player;
        start(player, mediaFixture(QStringLiteral("movie.mkv")));
        EXPECT_TRUE(testsupport::waitFor([&] { return recorder.ended(); }));
    });
    qunsetenv("ALSA_CONFIG_PATH");
    qunsetenv("PULSE_SERVER");
    MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});

    EXPECT_EQ(recorder.stateNames(), QStringList({"opening", "playing", "stopped"}));
    QList<QByteArray> lines = errors.trimmed().split('\n');
    lines.removeAll(QByteArray());
    EXPECT_LE(lines.size(), 2) << errors.constData();
    for (const QByteArray& line : lines)
        EXPECT_EQ(lines.count(line), 1) << line.constData();
    EXPECT_TRUE(errors.contains("playing without sound")) << errors.constData();
}

// The bottom third of the picture at about 1.5 s, with a subtitle track or none.
QImage bottomThirdAt1500(int subtitle)
{
    MediaPlayer player;
    PlayerRecorder recorder;
    VideoView view;
    view.resize(160, 120);
    view.show();
    player.setDrawable(&view);
    player.setDelegate(&recorder);
    player.setMedia(Media::mediaWithURL(QUrl::fromLocalFile(mediaFixture(QStringLiteral("movie.mkv")))));
    player.play();
    if (!testsupport::waitFor([&] { return player.state() == MediaPlayerState::Playing; }))
        return {};
    const QList<int> ids = player.videoSubTitlesIndexes();
    player.setCurrentVideoSubTitleIndex(subtitle < 0 ? -1 : ids.value(1, -1));
    // From the start again, so the subtitle's text is read after the choice.
    player.setPosition(0.0f);
    if (!testsupport::waitFor([&] { return player.time().intValue() >= 1500; }))
        return {};
    const qint64 shown = view.framesShown();
    testsupport::waitFor([&] { return view.framesShown() > shown; });
    return view.grab().toImage().copy(0, 80, 160, 40);
}

int differingPixels(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            count += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green())
                    + std::abs(p.blue() - q.blue())
                > 60;
        }
    }
    return count;
}

TEST_F(MediaPlayerTest, TheSubtitleTrackDrawsIntoTheBottomThird)
{
    const QImage without = bottomThirdAt1500(-1);
    const QImage with = bottomThirdAt1500(1);
    ASSERT_FALSE(without.isNull());
    ASSERT_FALSE(with.isNull());
    // Without subtitles the bottom is the plain red and blue picture.
    EXPECT_GT(without.pixelColor(40, 20).red(), 200);
    EXPECT_GT(differingPixels(with, without), 40);
    // As after the warm-up, whose renderer keeps the font database: each
    // playback's own renderers still draw.
    MediaEngine::shared().keepFonts();
    const QImage withFontsKept = bottomThirdAt1500(1);
    ASSERT_FALSE(withFontsKept.isNull());
    EXPECT_GT(differingPixels(withFontsKept, without), 40);
}

TEST(VideoViewTest, AspectRatioAndCropShapeThePicture)
{
    // 320x180: green edges of 40 columns around a grey middle.
    QImage frame(320, 180, QImage::Format_RGB32);
    frame.fill(Qt::gray);
    for (int y = 0; y < 180; ++y) {
        for (int x = 0; x < 40; ++x) {
            frame.setPixelColor(x, y, Qt::green);
            frame.setPixelColor(319 - x, y, Qt::green);
        }
    }
    VideoView view;
    view.resize(320, 240);
    view.displayFrame(VideoFrame(frame), 1.0);

    // The picture's own 16:9 shape, letterboxed: bars of 30 rows.
    QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(160, 10), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(5, 120), QColor(Qt::green));
    EXPECT_EQ(view.targetRect(view.size()), QRectF(0, 30, 320, 180));

    // A 4:3 crop keeps the middle 240 columns and fills the 4:3 view.
    view.setVideoCropGeometry(QStringLiteral("4:3"));
    EXPECT_EQ(view.sourceRect(), QRectF(40, 0, 240, 180));
    shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(5, 120), QColor(Qt::gray));
    EXPECT_EQ(shown.pixelColor(160, 5), QColor(Qt::gray));

    // "16:9" on the cropped picture letterboxes it again.
    view.setVideoAspectRatio(QStringLiteral("16:9"));
    shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(160, 10), QColor(Qt::black));
    EXPECT_EQ(shown.pixelColor(5, 120), QColor(Qt::gray));

    // "2.21:1" parses; nonsense does not.
    EXPECT_NEAR(VideoView::ratioValue(QStringLiteral("2.21:1")), 2.21, 1e-9);
    EXPECT_EQ(VideoView::ratioValue(QStringLiteral("16:0")), 0);
    EXPECT_EQ(VideoView::ratioValue(QStringLiteral("wide")), 0);
}

// A picture of an odd size with luma and colour varying in every line and
// column.
VideoFrame patternFrame(VideoFrame::Sampling sampling, VideoFrame::Range range, QSize size = QSize(37, 23))
{
    VideoFrame frame = VideoFrame::yuv(size, sampling, range);
    const int chromaWidth = sampling == VideoFrame::Sampling::Yuv444 ? size.width() : (size.width() + 1) / 2;
    for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < frame.lines(plane); ++y) {
            uint8_t* line = frame.planeBits(plane) + y * frame.stride(plane);
            for (int x = 0; x < (plane == 0 ? size.width() : chromaWidth); ++x)
                line[x] = uint8_t(16 + (x * 29 + y * 53 + plane * 71) % 220);
        }
    }
    return frame;
}

// BT.601 by the book, for the pixel at x, y.
QColor referenceColour(
    const VideoFrame& frame, VideoFrame::Sampling sampling, VideoFrame::Range range, int x, int y)
{
    const int cx = sampling == VideoFrame::Sampling::Yuv444 ? x : x / 2;
    const int cy = sampling == VideoFrame::Sampling::Yuv420 ? y / 2 : y;
    const double luma = frame.plane(0)[y * frame.stride(0) + x];
    const double cb = frame.plane(1)[cy * frame.stride(1) + cx] - 128.0;
    const double cr = frame.plane(2)[cy * frame.stride(2) + cx] - 128.0;
    const bool limited = range == VideoFrame::Range::Limited;
    const double l = limited ? (luma - 16) * 255 / 219 : luma;
    const double b = limited ? cb * 255 / 224 : cb;
    const double r = limited ? cr * 255 / 224 : cr;
    const auto channel = [](double v) { return int(std::clamp(std::lround(v), 0L, 255L)); };
    return QColor(channel(l + 1.402 * r), channel(l - 0.344136 * b - 0.714136 * r), channel(l + 1.772 * b));
}

TEST(VideoViewTest, YuvPicturesPaintAlikeOneToOneOrThroughAnImage)
{
    using S = VideoFrame::Sampling;
    using R = VideoFrame::Range;
    const std::pair<S, R> cases[] = {{S::Yuv420, R::Limited}, {S::Yuv422, R::Limited}, {S::Yuv444, R::Full}};
    for (const auto& [sampling, range] : cases) {
        SCOPED_TRACE(int(sampling));
        const VideoFrame frame = patternFrame(sampling, range);
        const QImage expected = frame.toImage();
        ASSERT_EQ(expected.size(), QSize(37, 23));
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                const QColor want = referenceColour(frame, sampling, range, x, y);
                const QColor got = expected.pixelColor(x, y);
                ASSERT_LE(std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                              std::abs(got.blue() - want.blue())}),
                    3)
                    << x << "," << y;
            }
        }

        VideoView view;
        view.resize(37, 23);
        view.displayFrame(frame, 1.0);
        const QRgb untouched = qRgb(255, 0, 255);

        // Into an image at an offset, and grabbed.
        QImage shown(50, 40, QImage::Format_RGB32);
        shown.fill(untouched);
        view.render(&shown, QPoint(5, 7));
        EXPECT_EQ(shown.copy(5, 7, 37, 23), expected);
        EXPECT_EQ(shown.pixel(4, 7), untouched);
        EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32), expected);

        // Only the region being painted, from odd and even lines and columns.
        const QRegion region = QRegion(3, 5, 11, 9) + QRegion(20, 2, 8, 16);
        shown.fill(untouched);
        view.render(&shown, region.boundingRect().topLeft(), region);
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                const QRgb want = region.contains(QPoint(x, y)) ? expected.pixel(x, y) : untouched;
                ASSERT_EQ(shown.pixel(x, y), want) << x << "," << y;
            }
        }

        // Cropped one to one, and scaled.
        view.setVideoCropGeometry(QStringLiteral("1:1"));
        view.resize(23, 23);
        shown.fill(untouched);
        view.render(&shown);
        EXPECT_EQ(view.sourceRect(), QRectF(7, 0, 23, 23));
        EXPECT_EQ(shown.copy(0, 0, 23, 23), expected.copy(7, 0, 23, 23));
        view.resize(46, 46);
        const QImage scaled = view.grab().toImage();
        EXPECT_EQ(scaled.pixel(2 * 3 + 1, 2 * 4 + 1), expected.pixel(7 + 3, 4));
    }
}

TEST(VideoViewTest, APartOfALargerPictureShowsAsThatPartAlone)
{
    // The engine's pictures are padded and shown from an offset, which may
    // be odd where two lines or columns share their colour.
    using S = VideoFrame::Sampling;
    for (const S sampling : {S::Yuv420, S::Yuv422, S::Yuv444}) {
        const VideoFrame whole = patternFrame(sampling, VideoFrame::Range::Limited, QSize(44, 30));
        const QImage wholeImage = whole.toImage();
        for (const QPoint origin : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(3, 5)}) {
            SCOPED_TRACE(testing::Message() << int(sampling) << " " << origin.x() << "," << origin.y());
            bool released = false;
            uint8_t* planes[3];
            int strides[3];
            int lines[3];
            for (int plane = 0; plane < 3; ++plane) {
                planes[plane] = const_cast<uint8_t*>(whole.plane(plane));
                strides[plane] = whole.stride(plane);
                lines[plane] = whole.lines(plane);
            }
            {
                const QRect shown(origin, QSize(37, 23));
                const VideoFrame part = VideoFrame::yuv(shown, sampling, VideoFrame::Range::Limited, planes,
                    strides, lines, std::shared_ptr<const void>(&released, [](const void* flag) {
                        *static_cast<bool*>(const_cast<void*>(flag)) = true;
                    }));
                const QImage expected = wholeImage.copy(shown);
                EXPECT_EQ(part.size(), QSize(37, 23));
                EXPECT_EQ(part.toImage(), expected);
                VideoView view;
                view.resize(37, 23);
                view.displayFrame(part, 1.0);
                QImage painted(37, 23, QImage::Format_RGB32);
                const QRegion region = QRegion(1, 1, 9, 7) + QRegion(14, 4, 20, 18);
                view.render(&painted, QPoint(), QRegion(0, 0, 37, 23));
                EXPECT_EQ(painted, expected);
                painted.fill(Qt::black);
                view.render(&painted, region.boundingRect().topLeft(), region);
                for (const QRect& rect : region)
                    EXPECT_EQ(painted.copy(rect), expected.copy(rect));
                EXPECT_FALSE(released);
            }
            EXPECT_TRUE(released); // with the last copy
        }
    }
}

TEST(VideoFrameTest, ConvertsExactlyAsLibyuvDoes)
{
    // Every pair of U and V (but U 255), each under four luma values, in
    // both ranges, cached and streamed, with a width that leaves a remainder.
    using S = VideoFrame::Sampling;
    using R = VideoFrame::Range;
    for (const S sampling : {S::Yuv420, S::Yuv422}) {
        for (const R range : {R::Limited, R::Full}) {
            SCOPED_TRACE(testing::Message() << int(sampling) << " " << int(range));
            const QSize size(509, sampling == S::Yuv420 ? 512 : 256);
            VideoFrame frame = VideoFrame::yuv(size, sampling, range);
            for (int y = 0; y < frame.lines(0); ++y)
                for (int x = 0; x < size.width(); ++x)
                    frame.planeBits(0)[y * frame.stride(0) + x] = uint8_t(x * 7 + y * 3);
            for (int y = 0; y < frame.lines(1); ++y) {
                for (int x = 0; x < (size.width() + 1) / 2; ++x) {
                    frame.planeBits(1)[y * frame.stride(1) + x] = uint8_t(x);
                    frame.planeBits(2)[y * frame.stride(2) + x] = uint8_t(y);
                }
            }
            QImage expected(size, QImage::Format_RGB32);
            const auto convert
                = sampling == S::Yuv420 ? &libyuv::I420ToARGBMatrix : &libyuv::I422ToARGBMatrix;
            convert(frame.plane(0), frame.stride(0), frame.plane(1), frame.stride(1), frame.plane(2),
                frame.stride(2), expected.bits(), int(expected.bytesPerLine()),
                range == R::Full ? &libyuv::kYuvJPEGConstants : &libyuv::kYuvI601Constants, size.width(),
                size.height());
            EXPECT_EQ(frame.toImage(), expected);
            QImage streamed(size, QImage::Format_RGB32);
            frame.convertTo(
                streamed.rect(), streamed.bits(), streamed.bytesPerLine(), VideoFrame::Store::Streaming);
            EXPECT_EQ(streamed, expected);
        }
    }
}

// Every colour space in both ranges and both samplings, against the
// equations of the standards: no sample more than a level or two off (libyuv's
// own tables for limited-range BT.709 and BT.2020 are up to 9 levels off).
TEST(VideoFrameTest, ColourSpacesFollowTheirEquations)
{
    using S = VideoFrame::Sampling;
    using R = VideoFrame::Range;
    using M = VideoFrame::Matrix;
    const struct
    {
        M matrix;
        double kr;
        double kb;
    } spaces[] = {{M::Bt601, 0.299, 0.114}, {M::Bt709, 0.2126, 0.0722}, {M::Bt2020, 0.2627, 0.0593}};
    for (const auto& space : spaces) {
        for (const S sampling : {S::Yuv420, S::Yuv444}) {
            for (const R range : {R::Limited, R::Full}) {
                SCOPED_TRACE(
                    testing::Message() << int(space.matrix) << " " << int(sampling) << " " << int(range));
                // Luma across a line, colour down the picture: 33 x 33 pairs.
                const QSize size(34, 66);
                VideoFrame frame = VideoFrame::yuv(size, sampling, range, space.matrix);
                const int chromaLines = frame.lines(1);
                for (int y = 0; y < frame.lines(0); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        frame.planeBits(0)[y * frame.stride(0) + x] = uint8_t(16 + x * 6);
                for (int y = 0; y < chromaLines; ++y) {
                    for (int x = 0; x < size.width(); ++x) {
                        const int pair = sampling == S::Yuv420 ? y : y / 2;
                        frame.planeBits(1)[y * frame.stride(1) + x] = uint8_t(16 + (pair % 33) * 7);
                        frame.planeBits(2)[y * frame.stride(2) + x]
                            = uint8_t(16 + (pair / 33 * 17 + pair) % 33 * 7);
                    }
                }
                const QImage image = frame.toImage();
                int worst = 0;
                for (int y = 0; y < size.height(); ++y) {
                    const int chromaY = sampling == S::Yuv420 ? y / 2 : y;
                    for (int x = 0; x < size.width(); ++x) {
                        const int chromaX = sampling == S::Yuv420 ? x / 2 : x;
                        const double luma = frame.plane(0)[y * frame.stride(0) + x];
                        const double u = frame.plane(1)[chromaY * frame.stride(1) + chromaX];
                        const double v = frame.plane(2)[chromaY * frame.stride(2) + chromaX];
                        const bool full = range == R::Full;
                        const double yn = full ? luma / 255 : (luma - 16) / 219;
                        const double pb = full ? (u - 128) / 255 : (u - 128) / 224;
                        const double pr = full ? (v - 128) / 255 : (v - 128) / 224;
                        const double r = yn + 2 * (1 - space.kr) * pr;
                        const double b = yn + 2 * (1 - space.kb) * pb;
                        const double g = (yn - space.kr * r - space.kb * b) / (1 - space.kr - space.kb);
                        const QRgb pixel = image.pixel(x, y);
                        const auto off = [](int got, double want) {
                            return std::abs(got - int(std::lround(std::clamp(want * 255, 0.0, 255.0))));
                        };
                        worst = std::max(
                            {worst, off(qRed(pixel), r), off(qGreen(pixel), g), off(qBlue(pixel), b)});
                    }
                }
                EXPECT_LE(worst, space.matrix == M::Bt601 && range == R::Limited ? 3 : 2);
            }
        }
    }
}

struct ToolRun
{
    int exitCode;
    QStringList lines;
};

ToolRun runTool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(FOLIVANT_PLAY_MEDIA), arguments);
    process.waitForFinished(120000); // a bound for a stuck tool; a loaded machine may be slow
    return {process.exitCode(),
        QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)};
}

// Peak signal-to-noise ratio of two RGB pictures of one size, in dB.
double psnr(const QImage& a, const QImage& b)
{
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += double(d) * d;
        }
    }
    const double mean = squares / (3.0 * a.width() * a.height());
    return mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

// Colour bars in standard definition, high definition and full range come
// out as ffmpeg turns the same pictures into RGB with their own matrices
// (taking the wrong matrix costs 15 to 20 dB).
TEST(PlayMediaToolTest, PicturesMatchFfmpegsConversionInEachColourSpace)
{
    for (const char* name : {"bars-601", "bars-709", "bars-full"}) {
        SCOPED_TRACE(name);
        const QString png = testsupport::tempFolder() + QStringLiteral("/%1.png").arg(QLatin1String(name));
        const ToolRun run = runTool({QStringLiteral("--frame=0:") + png,
            mediaFixture(QStringLiteral("%1.mp4").arg(QLatin1String(name)))});
        ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
        const QImage ours(png);
        const QImage ffmpeg(mediaFixture(QStringLiteral("%1.png").arg(QLatin1String(name))));
        ASSERT_EQ(ours.size(), ffmpeg.size());
        EXPECT_GT(psnr(ours, ffmpeg), 40.0);
    }
}

// A picture of odd width and height (321x241, 4:2:0) is shown whole, as
// large as ffmpeg's own picture of it.
TEST(PlayMediaToolTest, PicturesOfOddSizeKeepEveryPixel)
{
    const QString png = testsupport::tempFolder() + QStringLiteral("/odd.png");
    const ToolRun run
        = runTool({QStringLiteral("--frame=0:") + png, mediaFixture(QStringLiteral("odd.mkv"))});
    ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    EXPECT_EQ(QImage(png).size(), QImage(mediaFixture(QStringLiteral("odd.png"))).size());
    EXPECT_EQ(QImage(png).size(), QSize(321, 241));
}

// Each picture of the counter clip is as grey as its number: --frame=T
// writes the picture of the first frame at or after T (25 a second). A
// picture that finds eight still on their way to a busy main thread is not
// shown, nor one the engine skips because the next is already due, so on a
// loaded machine the first shown may come later, by no more pictures than
// were decoded and not shown; never earlier, though the engine shows a
// picture again while the next one is late (as it does under load).
TEST(PlayMediaToolTest, TheFrameWrittenIsTheFirstAtOrAfterTheTimeAsked)
{
    for (const double seconds : {0.0, 1.0, 1.53}) {
        SCOPED_TRACE(seconds);
        const QString png = testsupport::tempFolder() + QStringLiteral("/counter.png");
        QFile::remove(png);
        const ToolRun run = runTool({QStringLiteral("--frame=%1:").arg(seconds) + png,
            QStringLiteral("--stats"), mediaFixture(QStringLiteral("counter.mp4"))});
        ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
        const QImage picture(png);
        ASSERT_FALSE(picture.isNull());
        // Luma 16 + 4 N shows as grey (4 N) x 255 / 219.
        const int number = qRound(qGray(picture.pixel(32, 24)) * 219.0 / 255.0 / 4.0);
        const int first = int(std::ceil(seconds * 25 - 1e-9));
        const QStringList stats = run.lines.filter(QStringLiteral("stats ")).value(0).split(' ');
        ASSERT_EQ(stats.size(), 7) << run.lines.join('\n').toStdString();
        // The engine brings its count of decoded pictures up to date now and
        // then, so a picture it skipped last may not be in it yet.
        const int leftOut = stats.at(4).toInt() - stats.at(6).toInt() + 1;
        EXPECT_GE(number, first);
        EXPECT_LE(number, first + leftOut) << stats.join(' ').toStdString();
    }
}

// Pictures are wanted in memory: no hardware decoder is tried. Each try
// costs time before the first picture and ends in the engine's errors about
// the video output it cannot make for the decoder's pictures.
TEST(PlayMediaToolTest, DecodesInSoftwareWithoutTryingHardwareDecoders)
{
    QProcess process;
    // With the engine's debug lines, which name the modules it looks for.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VLC_VERBOSE"), QStringLiteral("2"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(FOLIVANT_PLAY_MEDIA), {mediaFixture(QStringLiteral("bars-709.mp4"))});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString log = QString::fromUtf8(process.readAllStandardError());
    // The engine's lines: "[address] module kind error: text".
    EXPECT_FALSE(log.contains(QRegularExpression(
        QStringLiteral("^\\[[0-9a-f]+\\] .* error: "), QRegularExpression::MultilineOption)))
        << log.left(2000).toStdString();
    // The decoder offers the hardware's picture formats all the same; for
    // each the engine looks for a hardware decoder, and must find none to try.
    const QRegularExpression lookup(QStringLiteral("looking for hw decoder module matching \"([^\"]*)\""));
    int lookups = 0;
    for (auto match = lookup.globalMatch(log); match.hasNext(); ++lookups)
        EXPECT_EQ(match.next().captured(1), QStringLiteral("none"));
    EXPECT_GT(lookups, 0) << log.left(2000).toStdString();
}

TEST(PlayMediaToolTest, PrintsTracksStatesAndAFrame)
{
    const QString png = testsupport::tempFolder() + QStringLiteral("/frame.png");
    const ToolRun run = runTool({QStringLiteral("--audio-track=2"), QStringLiteral("--subtitle=-1"),
        QStringLiteral("--frame=0:") + png, mediaFixture(QStringLiteral("movie.mkv"))});
    EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.lines.filter(QRegularExpression(QStringLiteral("^length 30[0-4][0-9]$"))).size() == 1
        || run.lines.filter(QRegularExpression(QStringLiteral("^length 29[5-9][0-9]$"))).size() == 1);
    EXPECT_EQ(run.lines.filter(QRegularExpression(QStringLiteral("^audio "))).size(), 3);
    EXPECT_TRUE(run.lines.contains(QStringLiteral("audio -1:Disable")));
    EXPECT_EQ(run.lines.filter(QRegularExpression(QStringLiteral("^subtitle "))).size(), 2);
    EXPECT_TRUE(run.lines.contains(QStringLiteral("frame 160x120")));
    EXPECT_EQ(run.lines.value(run.lines.size() - 1), QStringLiteral("state stopped"));
    const QImage frame(png);
    ASSERT_FALSE(frame.isNull());
    EXPECT_GT(frame.pixelColor(40, 60).red(), 200);
    EXPECT_GT(frame.pixelColor(120, 60).blue(), 200);

    EXPECT_EQ(runTool({mediaFixture(QStringLiteral("corrupt.mkv"))}).exitCode, 1);
    EXPECT_EQ(
        runTool({QStringLiteral("--rate=fast"), mediaFixture(QStringLiteral("movie.mkv"))}).exitCode, 2);
    EXPECT_EQ(runTool({}).exitCode, 2);
}

} // namespace
