// Recordings made by the recorder (through the record-sound tool) read by
// libsndfile's own sndfile-info: the container follows the exact extension.
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace {

using testsupport::runProgram;

// Records 0.5 s at 22050 Hz under each name, so 11025 frames are expected, then checks frames,
// channels, rate and the format code with sndfile-info. ".caf" and ".CAF" expect different codes,
// and ".CAF" expects the same code as ".wav", because the extension is matched exactly, case
// included.
TEST(RecordSoundPeerTest, SndfileInfoReadsTheContainerOfEachExtension)
{
    const QString info = QStandardPaths::findExecutable(QStringLiteral("sndfile-info"));
    ASSERT_FALSE(info.isEmpty()) << "sndfile-info (sndfile-programs) is missing";
    const QString folder = testsupport::tempFolder();
    // sndfile-info names the format by its code: CAF little-endian PCM 16 or
    // WAV PCM 16.
    const std::pair<const char*, const char*> cases[]
        = {{"tone.caf", "0x10180002"}, {"tone.CAF", "0x00010002"}, {"tone.wav", "0x00010002"}};
    for (const auto& [name, container] : cases) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(name);
        const testsupport::ProgramRun recorded = runProgram(QStringLiteral(RECORD_SOUND),
            {QStringLiteral("--rate=22050"), QStringLiteral("--seconds=0.5"),
                QStringLiteral("--input=sine:440"), path});
        ASSERT_EQ(recorded.exitCode, 0) << name;
        // The tool reports "recorded <path> <frames> <rate>" on success.
        EXPECT_EQ(recorded.output.trimmed(), QStringLiteral("recorded %1 11025 22050").arg(path)) << name;

        const testsupport::ProgramRun read = runProgram(info, {path});
        ASSERT_EQ(read.exitCode, 0) << name;
        const QString& output = read.output;
        EXPECT_TRUE(output.contains(QStringLiteral("Frames      : 11025"))) << name << qPrintable(output);
        EXPECT_TRUE(output.contains(QStringLiteral("Channels    : 1"))) << name;
        EXPECT_TRUE(output.contains(QStringLiteral("Sample Rate : 22050"))) << name;
        // Only the text after "Format      :" up to the end of that line is kept, so a code
        // printed on another line cannot match.
        const QString format
            = output.section(QStringLiteral("Format      :"), 1).section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(format.contains(QLatin1String(container))) << name << qPrintable(format);
    }
}

TEST(RecordSoundPeerTest, TheWholeTakeIsKeptWhateverItsLength)
{
    const QString info = QStandardPaths::findExecutable(QStringLiteral("sndfile-info"));
    ASSERT_FALSE(info.isEmpty()) << "sndfile-info (sndfile-programs) is missing";
    const QString folder = testsupport::tempFolder();
    // 48 kHz sound arrives in fragments of 0.68 s: each take ends inside one.
    for (const char* seconds : {"0.3", "1.3", "2.8"}) {
        const QString path
            = folder + QStringLiteral("/take-") + QLatin1String(seconds) + QStringLiteral(".wav");
        const testsupport::ProgramRun recorded = runProgram(QStringLiteral(RECORD_SOUND),
            {QStringLiteral("--rate=48000"), QStringLiteral("--seconds=") + QLatin1String(seconds),
                QStringLiteral("--input=sine:440"), path});
        ASSERT_EQ(recorded.exitCode, 0) << seconds;
        // The expected frames are seconds times 48000, rounded: 0.3 gives 14400, 1.3 gives 62400
        // and 2.8 gives 134400.
        const qint64 frames = qRound64(QByteArray(seconds).toDouble() * 48000);
        const testsupport::ProgramRun read = runProgram(info, {path});
        // The trailing newline makes the count match whole, so 14400 cannot pass inside "144000".
        EXPECT_TRUE(read.output.contains(QStringLiteral("Frames      : %1\n").arg(frames)))
            << seconds << qPrintable(read.output);
    }
}

} // namespace
