/*
 * Tests the audio input against a PulseAudio server the test starts itself, whose default input is
 * a 440 Hz tone. Recording must continue while the main thread sleeps, and drain must hand over
 * what remains without running queued main-thread events. Once stopped, no further audio may
 * arrive. SoundServer owns the server's temporary folder and process and points PULSE_SERVER at
 * its socket. When the server can't be found or started it reports a skip reason instead of
 * failing.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "media/AudioInput.h"
#include "support/TestEnvironment.h"

namespace {

// A sound server of the test's own whose default input is a 440 Hz tone.
class SoundServer
{
public:
    // Any early return leaves a skip reason set and PULSE_SERVER untouched.
    SoundServer()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
            m_skipReason = QStringLiteral("pulseaudio is not installed");
            return;
        }
        const QString runtime = m_folder.filePath(QStringLiteral("run"));
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        const QString socket = runtime + QStringLiteral("/native");
        QFile script(m_folder.filePath(QStringLiteral("server.pa")));
        script.open(QIODevice::WriteOnly);
        // The startup script opens an anonymous unix socket, adds a null output sink, and makes a
        // 440 Hz sine source the default input.
        script.write(
            "load-module module-native-protocol-unix auth-anonymous=1 socket=" + QFile::encodeName(socket)
            + "\nload-module module-null-sink sink_name=silence\n"
              "load-module module-sine-source source_name=tone frequency=440\n"
              "set-default-source tone\n");
        script.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_folder.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // -n skips the default script so only ours is loaded; the server stays in the foreground,
        // never exits when idle, writes no pid file and uses no shared memory.
        m_server.start(QStringLiteral("pulseaudio"),
            {QStringLiteral("-n"), QStringLiteral("-F"), script.fileName(), QStringLiteral("--daemonize=no"),
                QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                QStringLiteral("--disable-shm=yes"), QStringLiteral("--log-level=error")});
        // The server counts as ready only once its socket file exists, not merely when the process
        // starts.
        if (!m_server.waitForStarted() || !testsupport::waitFor([&] { return QFile::exists(socket); })) {
            m_skipReason = QStringLiteral("pulseaudio did not start");
            return;
        }
        // Set in this process's environment, so the input created afterwards connects to this
        // server.
        qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(socket));
    }

    ~SoundServer()
    {
        m_server.terminate();
        m_server.waitForFinished();
    }

    QString skipReason() const { return m_skipReason; }

private:
    QTemporaryDir m_folder;
    QProcess m_server;
    QString m_skipReason;
};

TEST(AudioInput, RecordsWhileTheMainThreadIsBusyAndDrainsWithoutRunningItsEvents)
{
    SoundServer server;
    if (!server.skipReason().isEmpty())
        GTEST_SKIP() << server.skipReason().toStdString();
    std::unique_ptr<platform::AudioInput> input = platform::AudioInput::make();
    const int rate = input->preferredSampleRate();
    ASSERT_GT(rate, 0) << "the server's tone is the default input";

    // Atomics, because the capture callback runs on a thread other than the one reading these
    // counts.
    std::atomic<qint64> frames {0};
    std::atomic<qint64> loud {0};
    QString error;
    ASSERT_TRUE(input->start(
        rate,
        [&](const qint16* samples, qint64 count) {
            for (qint64 i = 0; i < count; ++i)
                loud += std::abs(samples[i]) > 1000 ? 1 : 0;
            frames += count;
        },
        &error))
        << error.toStdString();
    EXPECT_TRUE(input->isRunning());

    // The main thread busy, its loop not turning: the sound still comes in.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_GT(frames.load(), 0) << "the input waited for the main thread";

    // The end of the take is handed over by the drain, which runs nothing
    // that was posted to the main thread meanwhile.
    bool posted = false;
    // Posted before the drain; it must still be false after the drain and become true only once
    // the main loop turns again.
    platform::dispatchAsyncMain([&] { posted = true; });
    input->drain();
    EXPECT_FALSE(posted) << "the drain ran the main thread's events";
    // After 600 ms at least a quarter second of frames is expected: at 44100 Hz that is 11025.
    EXPECT_GE(frames.load(), rate / 4);
    EXPECT_GT(loud.load(), frames.load() / 4) << "the tone, not silence";
    input->stop();
    EXPECT_FALSE(input->isRunning());
    const qint64 stopped = frames;
    EXPECT_TRUE(testsupport::waitFor([&] { return posted; }));
    // The frame count taken right after stop must not grow while waitFor runs the main loop.
    EXPECT_EQ(frames.load(), stopped) << "nothing is handed over after the stop";
}

} // namespace
