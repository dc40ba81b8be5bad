// The sound screen's Save As of recordings made by ffmpeg, its files read
// back by ffprobe: the bytes are the form the name says, with the rate, the
// channels, the sample size and the length of the recording.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "media/AudioInput.h"
#include "media/MediaEngine.h"
#include "support/FakeAudioSession.h"
#include "support/TestEnvironment.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/SegmentedControl.h"
#include "viewers/AudioPlayerViewController.h"

namespace {

using testsupport::runProgram;

// Filled by probe() from ffprobe's JSON. A field keeps its default, empty or 0, when its key is
// missing from the first stream or from the format.
struct Probe
{
    QString format; // "wav", "caf"
    QString codec;
    int rate = 0;
    int channels = 0;
    int bits = 0;
    qint64 frames = 0;
};

// Runs ffprobe on one file and asks, as JSON, only for the first stream's codec, rate, channels,
// sample size and length in frames, plus the container's name. A failed run is recorded as a
// failure but still returns a Probe built from whatever JSON came back, so later checks see zeros
// and empty strings instead of stopping.
Probe probe(const QString& path)
{
    const testsupport::ProgramRun run = runProgram(QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
            QStringLiteral(
                "stream=codec_name,sample_rate,channels,bits_per_sample,duration_ts:format=format_name"),
            QStringLiteral("-of"), QStringLiteral("json"), path});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(path) << qPrintable(run.errors);
    const QJsonObject json = QJsonDocument::fromJson(run.output.toUtf8()).object();
    const QJsonObject stream = json.value(QStringLiteral("streams")).toArray().at(0).toObject();
    return Probe {
        json.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")).toString(),
        stream.value(QStringLiteral("codec_name")).toString(),
        stream.value(QStringLiteral("sample_rate")).toString().toInt(),
        stream.value(QStringLiteral("channels")).toInt(),
        stream.value(QStringLiteral("bits_per_sample")).toInt(),
        stream.value(QStringLiteral("duration_ts")).toVariant().toLongLong()};
}

class SoundSaveAsPeerTest : public BrowserTest
{
protected:
    // Runs once, before any test of the suite, so every player opened here gets these engine
    // arguments.
    static void SetUpTestSuite()
    {
        platform::MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});
    }
    void SetUp() override
    {
        BrowserTest::SetUp();
        // Both are set after BrowserTest::SetUp and undone in TearDown, so no test sees another
        // test's session or factory.
        platform::AudioSession::setShared(&m_session);
        platform::AudioInput::setFactory([] { return std::make_unique<platform::SineAudioInput>(); });
    }
    void TearDown() override
    {
        BrowserTest::TearDown();
        platform::AudioInput::setFactory({});
        // The shared session is cleared because m_session dies with the fixture, and a stored
        // address would point at a destroyed object.
        platform::AudioSession::setShared(nullptr);
    }

    // A recording made by ffmpeg in the folder.
    void make(const QString& name, const QStringList& format)
    {
        // The options between the input and the output path apply to the output file. Worked: a
        // 1.5 second sine at 48000 Hz is 72000 frames, the length every file is checked against.
        const testsupport::ProgramRun run = runProgram(QStringLiteral("ffmpeg"),
            QStringList {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("sine=frequency=440:sample_rate=48000:duration=1.5")}
                + format + QStringList {QDir(m_folder).filePath(name)});
        // ASSERT leaves only make() itself, so a failed run is reported but the test goes on
        // without the file.
        ASSERT_EQ(run.exitCode, 0) << qPrintable(run.errors);
    }

    AudioPlayerViewController* tap(const QString& name)
    {
        m_browser->tap(name);
        settle();
        return qobject_cast<AudioPlayerViewController*>(top());
    }

    // File > Save As as the user does it, with the type switch at `type`
    // (0 WAV, 1 CAF) and `typed` in the name field (none: the name
    // proposed). True once back on the screen.
    bool saveAs(AudioPlayerViewController* screen, int type, const QString& typed)
    {
        screen->audioTypeSelector()->setSelectedSegmentIndex(type);
        screen->backButton()->trigger();
        // No sheet after the back button means there is no Save As to choose, so the helper
        // answers false instead of going on.
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        if (sheets.isEmpty())
            return false;
        sheets.last()->dismissWithClickedButtonIndex(1, false); // Save As
        settle();
        return saveAsWithTheSaveRow(screen, typed);
    }

    platform::FakeAudioSession m_session;
};

TEST_F(SoundSaveAsPeerTest, TheSavedFileIsTheFormItsNameSays)
{
    make(QStringLiteral("st48_24.caf"),
        {QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")});
    make(QStringLiteral("mono16.wav"), {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")});
    make(QStringLiteral("float.wav"),
        {QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
    struct Case
    {
        const char* from;
        int type;
        const char* typed; // none: the name the switch proposes
        const char* saved;
        const char* format;
        int channels;
        int bits;
        const char* codec; // its start: the byte order is the container's
    };
    // The rows show how the saved name is chosen. A typed name with an extension keeps it even
    // against the switch: copy.wav with CAF chosen is WAV. A typed name without one takes the
    // switch's: again with WAV gives again.wav. No typed name gives the recording's base name with
    // the switch's extension: mono16.wav with CAF gives mono16.caf.
    const Case cases[] = {
        {"st48_24.caf", 1, "copy.caf", "copy.caf", "caf", 2, 24, "pcm_s24"},
        {"st48_24.caf", 1, "copy.wav", "copy.wav", "wav", 2, 24, "pcm_s24"},
        {"mono16.wav", 1, nullptr, "mono16.caf", "caf", 1, 16, "pcm_s16"},
        {"mono16.wav", 0, "again", "again.wav", "wav", 1, 16, "pcm_s16"},
        {"float.wav", 0, "float.caf", "float.caf", "caf", 2, 32, "pcm_f32"},
    };
    for (const Case& c : cases) {
        // Tags each failure with the saved name so the failing row can be told apart.
        SCOPED_TRACE(c.saved);
        AudioPlayerViewController* screen = tap(QString::fromLatin1(c.from));
        ASSERT_TRUE(screen);
        ASSERT_TRUE(saveAs(screen, c.type, c.typed ? QString::fromLatin1(c.typed) : QString()));
        EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
        EXPECT_EQ(screen->title(), QString::fromLatin1(c.saved));
        const Probe saved = probe(QDir(m_folder).filePath(QString::fromLatin1(c.saved)));
        EXPECT_EQ(saved.format, QString::fromLatin1(c.format));
        EXPECT_TRUE(saved.codec.startsWith(QLatin1String(c.codec))) << qPrintable(saved.codec);
        EXPECT_EQ(saved.rate, 48000);
        EXPECT_EQ(saved.channels, c.channels);
        EXPECT_EQ(saved.bits, c.bits);
        // Frames, not seconds, are compared, so a single sample lost or added in the conversion
        // fails the check.
        EXPECT_EQ(saved.frames, 72000);
        // The recording saved from is as it was.
        EXPECT_EQ(probe(QDir(m_folder).filePath(QString::fromLatin1(c.from))).frames, 72000);
        // Goes back to the folder so the next row's tap finds the file list, including the files
        // earlier rows saved.
        m_navigation->popViewController(false);
        settle();
    }
}

} // namespace
