// The recorder and player screen over a browser, recording from a generated
// tone and playing through the media layer without a sound device.
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QUrl>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "MediaTestSupport.h"
#include "core/SoundDocument.h"
#include "core_ui/FilePropertyViewController.h"
#include "media/AudioFile.h"
#include "media/AudioInput.h"
#include "media/MediaEngine.h"
#include "support/FakeAudioSession.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/BarButtonItem.h"
#include "viewers/AudioPlayerViewController.h"
#include "viewers/AudioRecorder.h"

namespace {

using platform::AudioFile;
using platform::SineAudioInput;

// Sample rate, in frames per second, of the generated tone most tests use: one second of recording
// is 8,000 frames.
constexpr int kRate = 8000;

// A recording of the given length made by the recorder itself.
void writeRecording(const QString& path, double seconds, double frequency = 440.0)
{
    // The raw pointer is taken before ownership moves into the recorder, so the tone can still be
    // fed afterwards; it stays valid only while the recorder lives, which is until this function
    // returns.
    auto owned = std::make_unique<SineAudioInput>(frequency, kRate);
    SineAudioInput* input = owned.get();
    AudioRecorder recorder(QUrl::fromLocalFile(path), std::move(owned));
    ASSERT_TRUE(recorder.record());
    // Frames are seconds times kRate, truncated: 60 s gives 480,000 frames, and 0.5 s would give
    // 4,000.
    input->deliver(qint64(seconds * kRate));
    // The stopping flag is raised before stop(), the same order the Recording helper in the
    // recorder tests keeps.
    recorder.setStopping(true);
    recorder.stop();
}

// Each test opens one screen over the fake browser; the audio session, the input factory and the
// guarded screen pointer are the state the helpers below share.
class AudioPlayerScreenTest : public BrowserTest
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the suite, before any player is made, so the media engine plays into a
        // dummy audio output and not a sound device.
        platform::MediaEngine::shared().setTestingArguments({QStringLiteral("--aout=adummy")});
    }

    void SetUp() override
    {
        BrowserTest::SetUp();
        // The session is a fixture member, so it is installed for each test and removed in
        // TearDown before the fixture, and the session with it, goes away.
        platform::AudioSession::setShared(&m_session);
        // The factory reads m_inputRate each time the screen asks for an input, so a test that
        // changes the rate before open() gets inputs at that rate; m_input always points at the
        // latest input made, which record() and the tests feed.
        platform::AudioInput::setFactory([this]() -> std::unique_ptr<platform::AudioInput> {
            auto input = std::make_unique<SineAudioInput>(440.0, m_inputRate);
            m_input = input.get();
            return input;
        });
    }

    void TearDown() override
    {
        // The screen is popped before the browser's own teardown, while the navigation it sits in
        // still exists; the factory and session are cleared after that, since the factory captures
        // this fixture.
        close();
        BrowserTest::TearDown();
        platform::AudioInput::setFactory({});
        platform::AudioSession::setShared(nullptr);
    }

    AudioPlayerViewController* open(const QString& name, bool isNew = false)
    {
        // A missing file is created empty, as it is for a new recording, so the document has a
        // file to open.
        const QString path = QDir(m_folder).filePath(name);
        if (!QFile::exists(path)) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        auto document = std::make_shared<SoundDocument>(QUrl::fromLocalFile(path));
        EXPECT_TRUE(document->open());
        // The isNew flag marks the document as a new recording, which the first test shows keeps
        // Play disabled until something is recorded.
        document->setIsNewDocument(isNew);
        m_screen = new AudioPlayerViewController(document, QStringLiteral("AudioPlayerView"));
        m_navigation->pushViewController(m_screen, false);
        // Pushed without animation; settle() then lets layout and any deferred start-up work run
        // before the test inspects the screen.
        settle();
        return m_screen;
    }

    void close()
    {
        // Pops only while the screen is still in the stack, since Discard or Save may already have
        // removed it; a second call therefore only settles.
        if (m_screen && stack().contains(m_screen.data()))
            m_navigation->popViewController(false);
        settle();
        // Posted deferred deletions run now, so a popped screen whose deletion was posted is
        // destroyed here and m_screen becomes null, which LeavingWhileRecordingKeepsTheRecording
        // checks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Records this many seconds through the screen's buttons.
    void record(double seconds, int ticks = 0)
    {
        // The first click starts the take and the second stops it; frames delivered are seconds
        // times the current input rate, so record(2) at 8 kHz writes 16,000 frames.
        m_screen->recordButton()->click();
        ASSERT_TRUE(m_screen->isRecording());
        m_input->deliver(qint64(seconds * m_inputRate));
        // Each display update between the clicks advances the elapsed label by one second, as the
        // first test shows with 303 updates reading 05:03.
        for (int i = 0; i < ticks; ++i)
            m_screen->updateRecorderDisplay();
        m_screen->recordButton()->click();
        ASSERT_FALSE(m_screen->isRecording());
    }

    void chooseFromBackMenu(int index)
    {
        m_screen->backButton()->trigger();
        // The last visible sheet is taken as the one the Back button just showed; index 0 is Save,
        // 1 Save As and 2 Discard, as the callers note.
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        ASSERT_FALSE(sheets.isEmpty());
        // Dismissed without animation, so that settle() can carry out the chosen action at once.
        sheets.last()->dismissWithClickedButtonIndex(index, false);
        settle();
    }

    QStringList alertTexts()
    {
        QStringList texts;
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            texts << alert->title() + QLatin1Char('|') + alert->message();
        return texts;
    }

    platform::FakeAudioSession m_session;
    // Not owned: the screen's recorder owns the input the factory made.
    SineAudioInput* m_input = nullptr;
    // Zero gives an input with no rate, which recording refuses, as
    // WithoutAMicrophoneTheFileStaysAsItWas relies on.
    int m_inputRate = kRate;
    // A guarded pointer, so it reads null once the screen is deleted.
    QPointer<AudioPlayerViewController> m_screen;
};

TEST_F(AudioPlayerScreenTest, ANewRecordingPlaysOnlyOnceStopped)
{
    AudioPlayerViewController* screen = open(QStringLiteral("New Recording.wav"), true);
    // A new, empty recording has nothing to play, so Play starts disabled and the end time reads
    // 00:00.
    EXPECT_FALSE(screen->playPauseButton()->isEnabled());
    EXPECT_EQ(screen->endTimeLabel()->text(), QStringLiteral("00:00"));
    EXPECT_EQ(screen->songNameLabel()->text(), QStringLiteral("New Recording.wav"));

    screen->recordButton()->click();
    ASSERT_TRUE(screen->isRecording());
    EXPECT_FALSE(screen->playPauseButton()->isEnabled());
    EXPECT_FALSE(screen->audioTypeSelector()->isEnabled());
    // While recording, the type selector is both disabled and drawn at half opacity.
    EXPECT_DOUBLE_EQ(platform::Alpha::get(screen->audioTypeSelector()), 0.5);
    // Recording refreshes the display once a second; playing, in a later test, refreshes it every
    // 10 ms.
    EXPECT_EQ(screen->audioDisplayUpdateTimer()->interval(), 1000);
    m_input->deliver(2 * kRate);
    // The elapsed label counts display updates, not delivered audio: 303 updates read 303 s, that
    // is 5 min 3 s, although only 2 s of sound were delivered.
    for (int i = 0; i < 303; ++i)
        screen->updateRecorderDisplay();
    EXPECT_EQ(screen->currentTimeLabel()->text(), QStringLiteral("05:03"));
    screen->recordButton()->click();

    EXPECT_FALSE(screen->isRecording());
    EXPECT_TRUE(screen->playPauseButton()->isEnabled());
    // Once stopped, the end time comes from the file (16,000 frames at 8 kHz read 00:02) and the
    // elapsed label goes back to zero.
    EXPECT_EQ(screen->endTimeLabel()->text(), QStringLiteral("00:02"));
    EXPECT_EQ(screen->currentTimeLabel()->text(), QStringLiteral("00:00"));
    const auto info = AudioFile::readInfo(QDir(m_folder).filePath(QStringLiteral("New Recording.wav")));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, 2 * kRate);
    // Nothing was kept aside for a file that held nothing.
    EXPECT_FALSE(QFile::exists(screen->hiddenCopyPath()));
}

TEST_F(AudioPlayerScreenTest, StopKeepsTheEndOfTheTakeTheDeviceStillHolds)
{
    // A device at 48 kHz hands sound over in fragments of 32,768 frames
    // (0.68 s); Stop comes between two of them.
    m_inputRate = 48000;
    // At 48 kHz, 1.3 s is 62,400 frames, one whole 32,768-frame fragment and 29,632 left over; 2.8
    // s is 134,400 frames, four fragments and 3,328 left over. The file must count every frame, so
    // the part still held when Stop comes is written too.
    for (const double seconds : {1.3, 2.8}) {
        SCOPED_TRACE(seconds);
        AudioPlayerViewController* screen = open(QStringLiteral("take.wav"), true);
        screen->recordButton()->click();
        ASSERT_TRUE(screen->isRecording());
        m_input->capture(qint64(seconds * m_inputRate));
        screen->recordButton()->click();
        ASSERT_FALSE(screen->isRecording());
        const auto info = AudioFile::readInfo(QDir(m_folder).filePath(QStringLiteral("take.wav")));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->frames, qint64(seconds * m_inputRate));
        // Closed inside the loop so the second pass opens a fresh screen on the same take.wav,
        // which by then holds the first pass's take.
        close();
    }
}

TEST_F(AudioPlayerScreenTest, PausingResumesWhereItStoppedAndScrubbingHoldsTheSlider)
{
    // 60 s at 8 kHz is 480,000 frames, so the end time reads 01:00.
    writeRecording(QDir(m_folder).filePath(QStringLiteral("long.wav")), 60);
    AudioPlayerViewController* screen = open(QStringLiteral("long.wav"));
    ASSERT_TRUE(screen->playPauseButton()->isEnabled());
    EXPECT_EQ(screen->endTimeLabel()->text(), QStringLiteral("01:00"));

    // While the slider is held the display leaves it alone; on release the
    // position follows it.
    emit screen->scrubSlider()->touchDown();
    // 0.7 of the 60 s length is 42 s, where the position must land when the slider is released.
    screen->scrubSlider()->setValue(0.7f);
    // A display update while the slider is held must not move it back to the play position.
    screen->updatePlayerDisplay();
    EXPECT_FLOAT_EQ(screen->scrubSlider()->value(), 0.7f);
    emit screen->scrubSlider()->touchUp();
    EXPECT_NEAR(screen->currentTime(), 42.0, 1e-3);

    screen->playPauseButton()->click();
    ASSERT_TRUE(screen->isPlaying());
    // Record is disabled while playing and enabled again once paused.
    EXPECT_FALSE(screen->recordButton()->isEnabled());
    EXPECT_EQ(screen->audioDisplayUpdateTimer()->interval(), 10);
    // Playback starts from the scrubbed 42 s; the 44 s bound leaves room for the time the wait
    // itself takes.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return screen->currentTime() >= 42.0 && screen->currentTime() < 44; }));
    screen->playPauseButton()->click();
    EXPECT_FALSE(screen->isPlaying());
    EXPECT_TRUE(screen->recordButton()->isEnabled());
    const double paused = screen->currentTime();
    EXPECT_GE(paused, 42.0);
    // One display update brings the label to the paused position, 42 seconds and a fraction shown
    // as 00:42.
    screen->updatePlayerDisplay();
    EXPECT_EQ(screen->currentTimeLabel()->text(), QStringLiteral("00:42"));

    screen->playPauseButton()->click();
    // Waits for the player itself to report Playing, not only the screen's flag.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return screen->audioPlayer()->state() == platform::MediaPlayerState::Playing; }));
    // Resuming continues from the pause, with 0.1 s of slack below it, not from the start.
    EXPECT_GE(screen->currentTime(), paused - 0.1);
    EXPECT_LT(screen->currentTime(), 44.0);
    // Paused again so that nothing is playing when the fixture closes the screen.
    screen->playPauseButton()->click();
}

// An Apple Lossless CAF and a streamed WAVE whose sizes read 0, as ffmpeg
// writes them: libsndfile cannot tell their length, the engine can.
TEST_F(AudioPlayerScreenTest, SoundsLibsndfileCannotSizeTakeTheEnginesLength)
{
    for (const char* name : {"alac.caf", "streamed.wav"}) {
        SCOPED_TRACE(name);
        const QString path = QDir(m_folder).filePath(QLatin1String(name));
        ASSERT_TRUE(QFile::copy(testsupport::mediaFixture(QLatin1String(name)), path));
        AudioPlayerViewController* screen = open(QLatin1String(name));
        // Play becomes enabled only once a length is known, which for these files comes from the
        // engine, hence a wait and not a check right after open(); both files read 00:02.
        ASSERT_TRUE(testsupport::waitFor([&] { return screen->playPauseButton()->isEnabled(); }));
        EXPECT_EQ(screen->endTimeLabel()->text(), QStringLiteral("00:02"));
        screen->playPauseButton()->click();
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return screen->audioPlayer()->state() == platform::MediaPlayerState::Playing; }));
        screen->playPauseButton()->click();
        // Closed in each pass so that the next file opens on a new screen.
        close();
    }
}

TEST_F(AudioPlayerScreenTest, RouteChangesAndSleep)
{
    writeRecording(QDir(m_folder).filePath(QStringLiteral("song.wav")), 1);
    AudioPlayerViewController* screen = open(QStringLiteral("song.wav"));
    // A route change of kind 1 while nothing plays raises no alert.
    m_session.routeChange(1, QStringLiteral("Speakers"));
    EXPECT_TRUE(alertTexts().isEmpty());
    screen->playPauseButton()->click();
    // Losing the old device while playing pauses playback and names the device in the alert.
    m_session.routeChange(
        platform::AudioSession::RouteChangeOldDeviceUnavailable, QStringLiteral("Headphones"));
    EXPECT_FALSE(screen->isPlaying());
    EXPECT_EQ(alertTexts(), QStringList {QStringLiteral("Device removed|Headphones removed. Pausing.")});

    // Going to sleep stops a recording and leaves a readable file.
    screen->recordButton()->click();
    ASSERT_TRUE(screen->isRecording());
    m_input->deliver(kRate / 2);
    // An interruption must end the take with a file whose header counts all 4,000 delivered
    // frames, half a second at 8 kHz, and leave it playable at once.
    m_session.beginInterruption();
    EXPECT_FALSE(screen->isRecording());
    const auto info = AudioFile::readInfo(QDir(m_folder).filePath(QStringLiteral("song.wav")));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, kRate / 2);
    EXPECT_TRUE(screen->playPauseButton()->isEnabled());
}

TEST_F(AudioPlayerScreenTest, WithoutAMicrophoneTheFileStaysAsItWas)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("kept.wav"));
    writeRecording(path, 1);
    // The file's bytes are kept to show that the failed attempt wrote nothing.
    const QByteArray before = testfiles::readFile(path);
    // From here the factory makes inputs at rate 0, which cannot record.
    m_inputRate = 0;
    AudioPlayerViewController* screen = open(QStringLiteral("kept.wav"));
    screen->recordButton()->click();
    // Record fails at once, Play stays enabled for the old take, and exactly one alert titled
    // "Cannot Record" gives the reason.
    EXPECT_FALSE(screen->isRecording());
    EXPECT_TRUE(screen->playPauseButton()->isEnabled());
    ASSERT_EQ(alertTexts().size(), 1);
    EXPECT_TRUE(alertTexts().first().startsWith(QStringLiteral("Cannot Record|")));
    EXPECT_EQ(testfiles::readFile(path), before);
}

TEST_F(AudioPlayerScreenTest, LeavingWhileRecordingKeepsTheRecording)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("left.caf"));
    writeRecording(path, 1);
    AudioPlayerViewController* screen = open(QStringLiteral("left.caf"));
    // The hidden copy's path is read before recording starts; it holds the old take while the new
    // one is written.
    const QString hidden = screen->hiddenCopyPath();
    screen->recordButton()->click();
    m_input->deliver(kRate * 3);
    // Three seconds, 24,000 frames, are delivered; meanwhile the old take sits in the hidden copy.
    EXPECT_TRUE(QFile::exists(hidden));
    // Closing while still recording must stop the take, keep it under the file's name and delete
    // the screen.
    close();
    EXPECT_TRUE(m_screen.isNull());
    const auto info = AudioFile::readInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, kRate * 3);
    // The hidden copy is removed once the new take is kept.
    EXPECT_FALSE(QFile::exists(hidden));
}

TEST_F(AudioPlayerScreenTest, DiscardPutsTheSavedRecordingBack)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("old.wav"));
    writeRecording(path, 1);
    const QByteArray before = testfiles::readFile(path);
    AudioPlayerViewController* screen = open(QStringLiteral("old.wav"));
    const QString hidden = screen->hiddenCopyPath();
    // Each record() call writes over the file, so after record(3) the file holds 24,000 frames,
    // not 40,000.
    record(2);
    record(3); // a second recording in the same screen replaces the first
    EXPECT_EQ(AudioFile::readInfo(path)->frames, 3 * kRate);
    // Discard must restore the take that was there when the screen opened, byte for byte, remove
    // the hidden copy and return to the browser.
    chooseFromBackMenu(2); // Discard
    EXPECT_EQ(testfiles::readFile(path), before);
    EXPECT_FALSE(QFile::exists(hidden));
    EXPECT_EQ(top(), m_browser);
}

// Another program puts its own take where the open one was: Record asks
// before recording over it; Overwrite records, and Discard gives back that
// program's take, not the one first opened.
TEST_F(AudioPlayerScreenTest, AnotherProgramsTakeIsNotRecordedOverUnasked)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("Memo.wav"));
    writeRecording(path, 1);
    AudioPlayerViewController* screen = open(QStringLiteral("Memo.wav"));
    // The script writes a 1 s, 8 kHz, 16-bit mono WAVE to a side file and renames it over
    // Memo.wav, so the file at the path is no longer the one the screen opened.
    const testsupport::ProgramRun run = testsupport::runProgram(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import os, sys, wave\nw = wave.open(sys.argv[1] + '.new', 'wb')\n"
                           "w.setnchannels(1); w.setsampwidth(2); w.setframerate(8000)\n"
                           "w.writeframes(b'\\x10\\x00' * 8000); w.close()\n"
                           "os.replace(sys.argv[1] + '.new', sys.argv[1])"),
            path});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // The other program's bytes, against which both the new recording and the Discard result are
    // compared.
    const QByteArray theirs = testfiles::readFile(path);

    // Each press of Record asks first: Cancel must leave the screen idle so the second press asks
    // again, and Overwrite then starts recording.
    for (const char* answer : {"Cancel", "Overwrite"}) {
        SCOPED_TRACE(answer);
        screen->recordButton()->click();
        settle();
        const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first()->title(), QStringLiteral("“Memo.wav” was changed by another program."));
        // pressButton returns false when no button has that title, which fails the test here.
        ASSERT_TRUE(alerts.first()->pressButton(QString::fromLatin1(answer)));
        settle();
    }
    ASSERT_TRUE(screen->isRecording());
    m_input->deliver(2 * kRate);
    screen->recordButton()->click();
    ASSERT_FALSE(screen->isRecording());
    // Discard afterwards must give back the other program's take, not the one the screen first
    // opened.
    EXPECT_NE(testfiles::readFile(path), theirs);
    chooseFromBackMenu(2); // Discard
    EXPECT_EQ(testfiles::readFile(path), theirs);
}

// The take recorded over is kept by its name alone: no room is needed for
// it, and when the disk fills during the new take Discard still gives the old
// one back whole.
TEST_F(AudioPlayerScreenTest, WithLittleRoomATakeRecordedOverIsStillGivenBack)
{
    // A 2 MiB file system over the test folder; where one cannot be made, the test is skipped with
    // the reason given.
    testsupport::SmallFileSystem disk(m_folder, 2 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    const QString path = QDir(m_folder).filePath(QStringLiteral("Memo.wav"));
    writeRecording(path, 10);
    const QByteArray before = testfiles::readFile(path);
    // Ten seconds at 8 kHz is 160,044 bytes as WAVE, so about 80,000 bytes are left free, far less
    // than the 20 s take below needs.
    ASSERT_TRUE(disk.leaveFree(before.size() / 2));
    struct stat take
    {
    };
    // The take's inode is recorded so the hidden copy can be shown to be this very file, moved
    // under another name, not a copy needing room of its own.
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &take), 0);
    AudioPlayerViewController* screen = open(QStringLiteral("Memo.wav"));
    const QString hidden = screen->hiddenCopyPath();
    screen->recordButton()->click();
    ASSERT_TRUE(screen->isRecording());
    // The very file, not a copy.
    struct stat kept
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(hidden).constData(), &kept), 0);
    EXPECT_EQ(kept.st_ino, take.st_ino);
    // Twenty seconds, 160,000 frames, overflow the free space; settle() lets the write error reach
    // the screen, which stops and alerts.
    m_input->deliver(20 * kRate);
    settle();
    EXPECT_FALSE(screen->isRecording());
    ASSERT_EQ(alertTexts().size(), 1);
    EXPECT_TRUE(alertTexts().first().contains(QStringLiteral("No space left on device")))
        << alertTexts().first().toStdString();
    // Though the disk filled, Discard still restores the old take whole, since its data was never
    // copied.
    chooseFromBackMenu(2); // Discard
    EXPECT_EQ(testfiles::readFile(path), before);
    EXPECT_FALSE(QFile::exists(hidden));
}

TEST_F(AudioPlayerScreenTest, ASafetyCopyLeftByACrashIsGivenBack)
{
    // A recording over Memo.wav that never ended: the old take only in the
    // hidden copy, the interrupted one under the take's name.
    const QString path = QDir(m_folder).filePath(QStringLiteral("Memo.wav"));
    // The hidden copy's name is a dot, the file name and ".recording", as the screen reports it
    // below.
    const QString hidden = QDir(m_folder).filePath(QStringLiteral(".Memo.wav.recording"));
    // Different tones and lengths make the two files' bytes differ, so each can be traced to where
    // it ends up.
    writeRecording(hidden, 1, 440.0);
    writeRecording(path, 2, 880.0);
    const QByteArray oldTake = testfiles::readFile(hidden);
    const QByteArray interrupted = testfiles::readFile(path);

    // Opening must move the old take back under Memo.wav, keep the interrupted take as "Memo
    // (interrupted recording).wav", and remove the hidden copy.
    AudioPlayerViewController* screen = open(QStringLiteral("Memo.wav"));
    ASSERT_EQ(screen->hiddenCopyPath(), hidden);
    EXPECT_EQ(testfiles::readFile(path), oldTake);
    EXPECT_EQ(
        testfiles::readFile(QDir(m_folder).filePath(QStringLiteral("Memo (interrupted recording).wav"))),
        interrupted);
    EXPECT_FALSE(QFile::exists(hidden));

    // And the screen works as ever: Discard puts that take back.
    record(3);
    // Discard gives back the recovered old take, which has become the take the screen started
    // from.
    chooseFromBackMenu(2); // Discard
    EXPECT_EQ(testfiles::readFile(path), oldTake);
}

TEST_F(AudioPlayerScreenTest, AFullDiskEndsTheTakeWithAnErrorAndAWholeFile)
{
    // A 1 MiB file system; the test is skipped where one cannot be made.
    testsupport::SmallFileSystem disk(m_folder, 1 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    AudioPlayerViewController* screen = open(QStringLiteral("Memo.wav"), true);
    // 96 KiB is 98,304 bytes, less than the 160,044 bytes a 10 s WAVE take needs, so the disk
    // fills part way through.
    ASSERT_TRUE(disk.leaveFree(96 << 10));
    screen->recordButton()->click();
    ASSERT_TRUE(screen->isRecording());
    m_input->deliver(10 * kRate);
    settle();
    EXPECT_FALSE(screen->isRecording());
    ASSERT_EQ(alertTexts().size(), 1);
    EXPECT_TRUE(alertTexts().first().startsWith(QStringLiteral("Cannot Record|")));
    EXPECT_TRUE(alertTexts().first().contains(QStringLiteral("No space left on device")))
        << alertTexts().first().toStdString();
    const QString path = QDir(m_folder).filePath(QStringLiteral("Memo.wav"));
    const auto info = AudioFile::readInfo(path);
    ASSERT_TRUE(info);
    // The take is cut short: more than none and fewer than the 80,000 frames delivered.
    EXPECT_GT(info->frames, 0);
    EXPECT_LT(info->frames, 10 * kRate);
    // The size equals the 44-byte header plus 2 bytes per frame, so the header counts exactly the
    // samples on disk and no half-written frame is left.
    EXPECT_EQ(QFileInfo(path).size(), 44 + 2 * info->frames);
}

TEST_F(AudioPlayerScreenTest, SaveKeepsTheRecordingAndWritesAnEmptyOne)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("New Recording.caf"));
    // open() made an empty file for the new document; Save with nothing recorded must replace it
    // with a readable CAF of zero frames whose first four bytes are "caff".
    open(QStringLiteral("New Recording.caf"), true);
    chooseFromBackMenu(0); // Save, with nothing recorded
    EXPECT_EQ(top(), m_browser);
    const auto info = AudioFile::readInfo(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->frames, 0);
    EXPECT_EQ(testfiles::readFile(path).left(4), QByteArray("caff"));

    // The file is then overwritten with a 1 s take and reopened as an existing document.
    writeRecording(path, 1);
    AudioPlayerViewController* screen = open(QStringLiteral("New Recording.caf"));
    const QString hidden = screen->hiddenCopyPath();
    record(2);
    chooseFromBackMenu(0);
    // Save keeps the 2 s take, 16,000 frames, and removes the hidden copy.
    EXPECT_EQ(AudioFile::readInfo(path)->frames, 2 * kRate);
    EXPECT_FALSE(QFile::exists(hidden));
}

TEST_F(AudioPlayerScreenTest, SaveAsTakesTheRecordingAndPutsTheOldFileBack)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("first.wav"));
    writeRecording(path, 1);
    const QByteArray before = testfiles::readFile(path);
    AudioPlayerViewController* screen = open(QStringLiteral("first.wav"));
    record(2);
    // The recorded bytes, held under the old name until Save As moves them.
    const QByteArray recorded = testfiles::readFile(path);
    chooseFromBackMenu(1); // Save As
    // Choosing Save As hands the recorded bytes to the document before the property screen opens.
    EXPECT_EQ(screen->document()->data(), recorded);

    // The Save As screen writes the document under the new name and tells
    // the screen of it.
    auto* property = qobject_cast<FilePropertyViewController*>(top());
    ASSERT_TRUE(property);
    property->nameField()->setText(QStringLiteral("second.wav"));
    property->save();
    // settle() runs inside the wait because the save and the pop back to the player each need the
    // event loop.
    ASSERT_TRUE(testsupport::waitFor([&] {
        settle();
        return top() == screen;
    }));
    const QString newPath = QDir(m_folder).filePath(QStringLiteral("second.wav"));
    EXPECT_EQ(testfiles::readFile(newPath), recorded);
    // The new name gets the recording while the old name gets its earlier take back; the screen's
    // title, recorder target and end time follow the new file.
    EXPECT_EQ(testfiles::readFile(path), before);
    EXPECT_EQ(screen->title(), QStringLiteral("second.wav"));
    EXPECT_EQ(screen->recorder()->audioFileURL(), QUrl::fromLocalFile(newPath));
    EXPECT_EQ(screen->endTimeLabel()->text(), QStringLiteral("00:02"));
}

TEST_F(AudioPlayerScreenTest, SaveAsOfACafKeepsItsFormOrSaysWhyNot)
{
    // An ffmpeg CAF in Apple Lossless, which libsndfile cannot read. Saved as
    // "copy.caf" it keeps that name and its bytes; as "copy.wav" it cannot be
    // converted: the user is told, and no file takes the name.
    const QString path = QDir(m_folder).filePath(QStringLiteral("take.caf"));
    ASSERT_TRUE(QFile::copy(testsupport::mediaFixture(QStringLiteral("alac.caf")), path));
    const QByteArray recording = testfiles::readFile(path);
    AudioPlayerViewController* screen = open(QStringLiteral("take.caf"));
    chooseFromBackMenu(1); // Save As
    // Keeping the .caf extension copies the bytes as they are: no alert, no extra extension added,
    // and the source file unchanged.
    EXPECT_TRUE(saveAsWithTheSaveRow(screen, QStringLiteral("copy.caf")));
    EXPECT_EQ(alertTexts(), QStringList());
    EXPECT_EQ(testfiles::readFile(QDir(m_folder).filePath(QStringLiteral("copy.caf"))), recording);
    EXPECT_FALSE(QFile::exists(QDir(m_folder).filePath(QStringLiteral("copy.caf.wav"))));
    EXPECT_EQ(testfiles::readFile(path), recording);
    EXPECT_EQ(screen->title(), QStringLiteral("copy.caf"));

    // A second Save As, now from copy.caf.
    chooseFromBackMenu(1);
    auto* property = qobject_cast<FilePropertyViewController*>(top());
    ASSERT_TRUE(property);
    property->nameField()->setText(QStringLiteral("copy.wav"));
    property->save();
    ASSERT_TRUE(testsupport::waitFor([&] {
        settle();
        // A .wav name needs a conversion these bytes do not allow, so the wait ends when an alert
        // appears.
        return !alertTexts().isEmpty();
    }));
    // The failed conversion creates no copy.wav and leaves copy.caf as it was.
    EXPECT_FALSE(QFile::exists(QDir(m_folder).filePath(QStringLiteral("copy.wav"))));
    EXPECT_EQ(testfiles::readFile(QDir(m_folder).filePath(QStringLiteral("copy.caf"))), recording);
}

TEST_F(AudioPlayerScreenTest, LayoutFollowsTheWindowAndTheScreenshotShowsTheButtons)
{
    AudioPlayerViewController* screen = open(QStringLiteral("shot.wav"));
    QWidget* view = screen->view();
    // The offscreen window starts taller than wide, so the first layout checked is portrait.
    ASSERT_GT(view->window()->height(), view->window()->width());
    // Portrait: the two buttons side by side, centred under the controls.
    const QRect record = screen->recordButton()->geometry();
    const QRect play = screen->playPauseButton()->geometry();
    EXPECT_EQ(record.top(), play.top());
    // Play's right margin equals Record's left margin, so the pair is centred horizontally.
    EXPECT_EQ(view->width() - 1 - play.right(), record.left());
    EXPECT_TRUE(view->rect().contains(record) && view->rect().contains(play));
    EXPECT_GT(record.top(), screen->endTimeLabel()->geometry().bottom());

    // The grabbed view shows the Record button red at its centre and not red 36 pixels below the
    // centre.
    const QImage shot = view->grab().toImage();
    const QPoint center = screen->recordButton()->geometry().center();
    const QColor red = shot.pixelColor(center);
    EXPECT_GT(red.red(), 200) << qPrintable(red.name());
    EXPECT_LT(red.green(), 80) << qPrintable(red.name());
    const QColor ring = shot.pixelColor(center + QPoint(0, 36));
    EXPECT_LT(ring.red(), 80) << qPrintable(ring.name());

    // Resizing the window to 1024 by 768 and settling lays the view out again in landscape.
    m_window->resize(1024, 768);
    settle();
    // Landscape: one above the other at the right edge, around the middle of
    // the window's height, right of the controls.
    const QRect wideRecord = screen->recordButton()->geometry();
    const QRect widePlay = screen->playPauseButton()->geometry();
    EXPECT_EQ(wideRecord.left(), widePlay.left());
    // Record sits 20 pixels from the right edge, and Play's bottom margin equals Record's top
    // margin, which centres the pair vertically.
    EXPECT_EQ(view->width() - 1 - wideRecord.right(), 20);
    EXPECT_EQ(view->height() - 1 - widePlay.bottom(), wideRecord.top());
    EXPECT_LT(screen->endTimeLabel()->geometry().right(), wideRecord.left());
}

} // namespace
