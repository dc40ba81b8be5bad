// The sound screen on a long recording: a WAV of 48 kHz stereo 16-bit sound,
// two hours long unless told otherwise (1.38 GB), made in a temporary folder
// and removed afterwards. Each step runs on a screen opened on that file:
//  - "save as caf": Save As under the other form's name (converted);
//  - "save as wav": Save As under another WAV name (copied);
//  - "record, no input": Record with no sound input device;
//  - "record+discard": Record over it for a second, Stop, then Discard.
// For each, the resident memory it added at most and the main thread's
// longest stop (the worst lateness of a 10 ms timer, and how much of it was
// spent waiting for a processor). Goals: at most 64 MB more and no stop over
// 100 ms; exits 1 when one is missed.
//
//   bench_recording [MINUTES]
#include <cstdio>

#include <sndfile.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QUrl>

#include "BenchSupport.h"
#include "MainThreadMeasure.h"
#include "core/Context.h"
#include "core/SoundDocument.h"
#include "core_ui/FilePropertyViewController.h"
#include "core_ui/PropertyTable.h"
#include "foundation/DispatchQueue.h"
#include "media/AudioFile.h"
#include "media/AudioInput.h"
#include "media/MediaEngine.h"
#include "support/FakeAudioSession.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Animation.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/SegmentedControl.h"
#include "ui/Window.h"
#include "viewers/AudioPlayerViewController.h"

namespace {

// At the default 120 minutes the recording holds 7200 s × 48000 = 345,600,000 frames, and at 2
// channels × 2 bytes that is 1,382,400,000 bytes, the 1.38 GB printed. The same frame count is
// what main checks each saved copy and the kept recording against.
constexpr int kRate = 48000;
constexpr int kChannels = 2;
// The memory goal is compared with a step's peak resident growth. The stop goal is compared with
// the longest lateness less the part spent waiting for a processor.
constexpr double kMemoryGoalMb = 64;
constexpr double kFreezeGoalMs = 100;

// Builds the file from one second of samples written again and again, so memory stays at one
// buffer of 96,000 shorts whatever the length. sf_writef_short counts frames, not samples, so each
// call must report kRate, 48,000 frames.
void makeRecording(const QString& path, qint64 seconds)
{
    SF_INFO info {};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        qFatal("cannot write %s", qPrintable(path));
    std::vector<short> second(size_t(kRate) * kChannels);
    for (size_t i = 0; i < second.size(); ++i)
        second[i] = short((i * 7919) % 20000 - 10000);
    for (qint64 s = 0; s < seconds; ++s) {
        if (sf_writef_short(file, second.data(), kRate) != kRate)
            qFatal("cannot write %s", qPrintable(path));
    }
    sf_close(file);
}

// Polls `condition`, letting the event loop run in slices of up to 5 ms between checks. It answers
// true at once if the condition already holds, and false after `seconds` (ten minutes by default).
// The 1000LL keeps the millisecond limit from overflowing an int.
bool waitFor(const std::function<bool()>& condition, int seconds = 600)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > seconds * 1000LL)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// One step's results: addedMb is the peak resident memory minus the resident memory when the step
// began, and seconds is the step's wall time.
struct Figures
{
    double addedMb = 0;
    qint64 freezeMs = 0;
    qint64 waitingMs = 0;
    double seconds = 0;
};

// Holds one window and navigation stack for all steps. run() pushes a screen, measures a step, and
// pops back to the root each time, so every step starts from the same screen stack.
class Bench
{
public:
    Bench(const QString& folder, const QString& recording)
        : m_folder(folder)
        , m_recording(recording)
    {
        m_window.resize(768, 1024);
        m_root = new platform::ViewController;
        m_navigation = new platform::NavigationController(m_root);
        m_window.setRootViewController(m_navigation);
        m_window.makeKeyAndVisible();
        // The fake session and the input factory stay installed for the Bench's life. The
        // destructor removes both, because the factory captures `this`.
        platform::AudioSession::setShared(&m_session);
        // The factory reads m_inputRate when a recording asks for input, not when the factory is
        // installed, so run() must set the rate first. It keeps the last input made in m_input,
        // which is what input() returns.
        platform::AudioInput::setFactory([this]() -> std::unique_ptr<platform::AudioInput> {
            auto input = std::make_unique<platform::SineAudioInput>(440.0, m_inputRate);
            m_input = input.get();
            return input;
        });
    }
    ~Bench()
    {
        platform::AudioInput::setFactory({});
        platform::AudioSession::setShared(nullptr);
    }

    // Opens the screen on the recording, runs `step` measured, and leaves.
    Figures run(int inputRate, const std::function<bool(AudioPlayerViewController*)>& step)
    {
        // A rate of 0 gives the "record, no input" step an input with no usable rate.
        m_inputRate = inputRate;
        auto document = std::make_shared<SoundDocument>(QUrl::fromLocalFile(m_recording));
        if (!document->open())
            qFatal("cannot open the recording");
        auto* screen = new AudioPlayerViewController(document, QStringLiteral("AudioPlayerView"));
        m_navigation->pushViewController(screen, false);
        settle();

        // The peak resident memory starts again from here.
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 before = processStatusKb("VmRSS:");
        MainThreadMeasure measure;
        measure.start();
        QElapsedTimer timer;
        timer.start();
        if (!step(screen))
            qFatal("the step did not end");
        Figures figures;
        figures.seconds = timer.nsecsElapsed() / 1e9;
        figures.addedMb = (processStatusKb("VmHWM:") - before) / 1024.0;
        figures.freezeMs = measure.lateMaxMs();
        figures.waitingMs = measure.lateMaxWaitingMs();

        // Any alert left by the step, such as the one "record, no input" waits for, is dismissed
        // before the pop, so it cannot carry into the next step.
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        m_navigation->popToRootViewController(false);
        settle();
        return figures;
    }

    // Selects the file type, picks entry 1 of the back menu, expects the property screen on top,
    // names the file and chooses Save. It answers false if any stage does not appear. It answers
    // true only once the player screen is back on top.
    bool saveAs(AudioPlayerViewController* screen, int type, const QString& name)
    {
        screen->audioTypeSelector()->setSelectedSegmentIndex(type);
        if (!backMenu(screen, 1))
            return false;
        auto* property = qobject_cast<FilePropertyViewController*>(m_navigation->topViewController());
        if (!property)
            return false;
        property->nameField()->setText(name);
        property->propertiesTable()->selectRow(1, 0); // Save
        return waitFor([&] { return m_navigation->topViewController() == screen; });
    }

    // Clicks the button at `index` on the most recently shown action sheet. It answers false when
    // the back button opened no sheet.
    bool backMenu(AudioPlayerViewController* screen, int index)
    {
        screen->backButton()->trigger();
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        if (sheets.isEmpty())
            return false;
        sheets.last()->dismissWithClickedButtonIndex(index, false);
        return true;
    }

    platform::SineAudioInput* input() const { return m_input; }
    platform::NavigationController* navigation() const { return m_navigation; }
    platform::ViewController* root() const { return m_root; }

    static void settle()
    {
        Context::iCloudQueue().waitUntilIdle();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }

private:
    QString m_folder;
    QString m_recording;
    platform::Window m_window;
    platform::ViewController* m_root = nullptr;
    platform::NavigationController* m_navigation = nullptr;
    platform::FakeAudioSession m_session;
    platform::SineAudioInput* m_input = nullptr;
    int m_inputRate = kRate;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Animation::setEnabled(false);
    platform::MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});
    // A non-numeric argument parses as 0 and so gets the usage message and exit code 2.
    const qint64 minutes = argc > 1 ? QByteArray(argv[1]).toLongLong() : 120;
    if (minutes <= 0) {
        std::fprintf(stderr, "usage: bench_recording [MINUTES]\n");
        return 2;
    }

    QTemporaryDir temporary;
    const QString folder = temporary.path();
    const QString recording = QDir(folder).filePath(QStringLiteral("Long.wav"));
    makeRecording(recording, minutes * 60);
    const qint64 bytes = QFileInfo(recording).size();
    std::printf("bench_recording: %lld minutes of %d Hz stereo 16-bit WAV, %.2f GB; %s\n",
        static_cast<long long>(minutes), kRate, bytes / 1e9, bench::cpusAndLoad().constData());

    Bench bench(folder, recording);
    struct Step
    {
        const char* name;
        int inputRate;
        std::function<bool(AudioPlayerViewController*)> run;
        // Empty for steps that write no file.
        QString made; // removed after the step
    };
    const QString caf = QDir(folder).filePath(QStringLiteral("Copy.caf"));
    const QString wav = QDir(folder).filePath(QStringLiteral("Copy.wav"));
    // The steps run in this order on the one Bench. Type segment 1 saves as caf, segment 0 as wav.
    const std::vector<Step> steps = {
        {"save as caf", kRate, [&](AudioPlayerViewController* s) { return bench.saveAs(s, 1, "Copy.caf"); },
            caf},
        {"save as wav", kRate, [&](AudioPlayerViewController* s) { return bench.saveAs(s, 0, "Copy.wav"); },
            wav},
        {"record, no input", 0,
            [&](AudioPlayerViewController* s) {
                s->recordButton()->click();
                return waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); });
            },
            {}},
        {"record+discard", kRate,
            [&](AudioPlayerViewController* s) {
                s->recordButton()->click();
                if (!s->isRecording())
                    return false;
                // One second of samples at 48 kHz reaches the recording before the second click
                // stops it.
                bench.input()->deliver(kRate);
                s->recordButton()->click();
                return bench.backMenu(s, 2) // Discard
                    && waitFor([&] { return bench.navigation()->topViewController() == bench.root(); });
            },
            {}},
    };
    bool met = true;
    std::printf("%-18s %14s %18s %10s\n", "step", "added MB", "longest stop ms", "seconds");
    for (const Step& step : steps) {
        const Figures f = bench.run(step.inputRate, step.run);
        std::printf("%-18s %14.1f %10lld (%lld waiting) %7.2f\n", step.name, f.addedMb,
            static_cast<long long>(f.freezeMs), static_cast<long long>(f.waitingMs), f.seconds);
        if (!step.made.isEmpty()) {
            const auto info = platform::AudioFile::readInfo(step.made);
            // Each copy must hold every frame of the source, for example 345,600,000 frames for
            // two hours. It is then removed, so the next step starts without it.
            if (!info || info->frames != minutes * 60 * kRate || info->channels != kChannels)
                qFatal("%s holds the wrong sound", qPrintable(step.made));
            QFile::remove(step.made);
        }
        // The source must survive every step, including Save As and Discard.
        const auto kept = platform::AudioFile::readInfo(recording);
        if (!kept || kept->frames != minutes * 60 * kRate)
            qFatal("the recording was not kept");
        met = f.addedMb <= kMemoryGoalMb && met;
        // The stop goal ignores time spent waiting for a processor: a 130 ms stop with 40 ms
        // waiting counts as 90 ms and meets it.
        met = f.freezeMs - f.waitingMs <= kFreezeGoalMs && met;
    }
    std::printf("goals: at most %.0f MB added, no stop over %.0f ms: %s\n", kMemoryGoalMb, kFreezeGoalMs,
        met ? "met" : "MISSED");
    return met ? 0 : 1;
}
