// The recorder on a generated tone, the sound file layer and the time labels'
// formatter.
#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include "media/AudioFile.h"
#include "media/AudioInput.h"
#include "support/TestEnvironment.h"
#include "viewers/AudioRecorder.h"
#include "viewers/MinutesSecondsFormatter.h"

namespace {

using platform::AudioFile;
using platform::SineAudioInput;

// The first bytes of a file, or an empty array when it cannot be opened; used to check container
// magic and untouched contents.
QByteArray head(const QString& path, int bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

struct Recording
{
    // Builds a recorder on a 440 Hz tone at the given rate, 44,100 by default, keeping a raw
    // pointer to the input so the test can feed it once the recorder owns it.
    explicit Recording(const QString& path, int rate = 44100)
    {
        auto owned = std::make_unique<SineAudioInput>(440.0, rate);
        input = owned.get();
        recorder = std::make_unique<AudioRecorder>(QUrl::fromLocalFile(path), std::move(owned));
    }
    void stop()
    {
        // The stopping flag is raised before stop(); record() lowers it again, as
        // RecordingAgainReplacesTheFile checks.
        recorder->setStopping(true);
        recorder->stop();
    }
    SineAudioInput* input = nullptr;
    std::unique_ptr<AudioRecorder> recorder;
};

TEST(MinutesSecondsFormatterTest, FormatsSecondsAsMinutesAndSeconds)
{
    const MinutesSecondsFormatter formatter;
    // Minutes are not folded into hours: 3,725 s reads 62:05.
    const std::pair<int, const char*> cases[] = {{0, "00:00"}, {5, "00:05"}, {65, "01:05"}, {303, "05:03"},
        {600, "10:00"}, {720, "12:00"}, {3725, "62:05"}};
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(formatter.stringForObjectValue(seconds), QLatin1String(text)) << seconds;
    // Fractions are dropped, not rounded: 65.9 reads 01:05; a string or an empty variant gives a
    // null string.
    EXPECT_EQ(formatter.stringForObjectValue(65.9), QLatin1String("01:05"));
    EXPECT_TRUE(formatter.stringForObjectValue(QStringLiteral("65")).isNull());
    EXPECT_TRUE(formatter.stringForObjectValue(QVariant()).isNull());
}

TEST(AudioRecorderTest, ContainerFollowsTheExactExtension)
{
    const QString folder = testsupport::tempFolder();
    // Only the lowercase ".caf" extension chooses CAF; "b.CAF" and "d.aiff" both fall back to
    // WAVE, as each file's first four bytes confirm.
    const std::tuple<const char*, quint32, const char*> cases[] = {
        {"a.caf", AudioRecorder::fileTypeCaf, "caff"},
        {"b.CAF", AudioRecorder::fileTypeWave, "RIFF"},
        {"c.wav", AudioRecorder::fileTypeWave, "RIFF"},
        {"d.aiff", AudioRecorder::fileTypeWave, "RIFF"},
    };
    for (const auto& [name, type, magic] : cases) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        Recording recording(path);
        EXPECT_EQ(recording.recorder->audioFileTypeID(), type) << name;
        ASSERT_TRUE(recording.recorder->record()) << name;
        // 4,410 frames at 44.1 kHz is 0.1 s, and the file must count exactly that many mono
        // frames.
        recording.input->deliver(4410);
        recording.stop();
        EXPECT_EQ(head(path, 4), QByteArray(magic)) << name;
        const auto info = AudioFile::readInfo(path);
        ASSERT_TRUE(info) << name;
        EXPECT_EQ(info->frames, 4410) << name;
        EXPECT_EQ(info->sampleRate, 44100) << name;
        EXPECT_EQ(info->channels, 1) << name;
    }
}

TEST(AudioRecorderTest, FileIsReadableWhileRecordingAndStopsWithTheInput)
{
    const QString path = testsupport::tempFolder() + QStringLiteral("/rec.wav");
    Recording recording(path, 48000);
    EXPECT_EQ(recording.recorder->hardwareSampleRate(), 48000.0);
    ASSERT_TRUE(recording.recorder->record());
    EXPECT_TRUE(recording.recorder->isRunning());
    recording.input->deliver(100000); // four buffers
    // The starting packet number counts the frames written so far.
    EXPECT_EQ(recording.recorder->startingPacketNumber(), 100000);
    // The header is current after every write: a crash now keeps all of it.
    auto info = AudioFile::readInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, 100000);

    // An empty buffer writes nothing.
    recording.input->deliverEmpty();
    EXPECT_EQ(recording.recorder->startingPacketNumber(), 100000);
    recording.stop();
    EXPECT_FALSE(recording.recorder->isRunning());
    // Buffers after the stop are not taken.
    recording.input->deliver(1000);
    info = AudioFile::readInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, 100000);
    // 100,000 frames at 48 kHz is about 2.083 s.
    EXPECT_DOUBLE_EQ(info->duration(), 100000.0 / 48000.0);
}

TEST(AudioRecorderTest, RecordingAgainReplacesTheFile)
{
    const QString path = testsupport::tempFolder() + QStringLiteral("/twice.caf");
    Recording recording(path);
    ASSERT_TRUE(recording.recorder->record());
    recording.input->deliver(44100);
    recording.stop();
    ASSERT_TRUE(recording.recorder->record());
    // A second record() clears the stopping flag and counts from zero, and the file then holds
    // 1,000 frames, not 45,100.
    EXPECT_FALSE(recording.recorder->stopping());
    EXPECT_EQ(recording.recorder->startingPacketNumber(), 0);
    recording.input->deliver(1000);
    recording.stop();
    const auto info = AudioFile::readInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, 1000);
}

TEST(AudioRecorderTest, MissingInputLeavesTheFileAlone)
{
    const QString path = testsupport::tempFolder() + QStringLiteral("/kept.wav");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old bytes");
    file.close();
    // An input at rate 0 makes record() fail with a message and leaves the file's bytes as they
    // were.
    AudioRecorder recorder(QUrl::fromLocalFile(path), std::make_unique<SineAudioInput>(440.0, 0));
    QString error;
    EXPECT_FALSE(recorder.record(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(head(path, 100), QByteArray("old bytes"));
}

TEST(AudioFileTest, UnreadableFilesHaveNoInfo)
{
    const QString folder = testsupport::tempFolder();
    // A missing file and a zero-byte file both read as no info; creating a file in a folder that
    // does not exist fails with a message.
    EXPECT_FALSE(AudioFile::readInfo(folder + QStringLiteral("/missing.wav")));
    QFile empty(folder + QStringLiteral("/empty.wav"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_FALSE(AudioFile::readInfo(empty.fileName()));
    AudioFile file;
    QString error;
    EXPECT_FALSE(
        file.create(folder + QStringLiteral("/no/such/folder.wav"), AudioFile::Type::Wave, 8000, &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
