// The player's desktop services on a private session bus: the media controls
// driven by dbus-send, and the screen saver held while a video plays.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QTest>

#include "PlayerScreenSupport.h"
#include "foundation/UserDefaults.h"
#include "media/MediaPlayer.h"
#include "media/SystemAudioSession.h"
#include "support/TestEnvironment.h"
#include "ui/MprisRemoteControl.h"
#include "ui/NavigationController.h"
#include "ui/ScreenSaverIdleTimer.h"
#include "ui/Window.h"
#include "viewers/VLCMovieViewController.h"

using namespace platform;

namespace {

// The desktop's screen saver service as the test sees it.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Each call the fake service receives, as text in arrival order; Inhibit always answers cookie
    // 42, so the matching UnInhibit can be checked by value.
    QStringList calls;

public slots:
    uint Inhibit(const QString& application, const QString& reason)
    {
        calls.append(QStringLiteral("Inhibit ") + application);
        return 42;
    }
    void UnInhibit(uint cookie) { calls.append(QStringLiteral("UnInhibit %1").arg(cookie)); }
};

// Each test gets its own dbus-daemon: the fake screen saver is exported on one named connection,
// and the MPRIS controls and idle timer share another. Both are handed to the player through
// system before any screen is pushed.
class SessionBusTest : public PlayerScreenTest
{
protected:
    void SetUp() override
    {
        PlayerScreenTest::SetUp();
        // --print-address=1 makes the daemon write its bus address on standard output, and the
        // first line read is taken as that address.
        daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForReadyRead(testsupport::kWaitTimeoutMs));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // Separate named connections make the screen saver service and the player distinct peers
        // on the private bus.
        QDBusConnection service = QDBusConnection::connectToBus(address, QStringLiteral("screensaver"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerObject(
            QStringLiteral("/org/freedesktop/ScreenSaver"), &screenSaver, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("player"));
        mpris = std::make_unique<MprisRemoteControl>(bus);
        inhibitor = std::make_unique<ScreenSaverIdleTimer>(bus);
        system.remoteControl = mpris.get();
        system.idleTimer = inhibitor.get();
    }

    void TearDown() override
    {
        // The base fixture is torn down first, so the player is gone before the controls and idle
        // timer it used are destroyed and the bus connections and daemon are shut.
        PlayerScreenTest::TearDown();
        mpris.reset();
        inhibitor.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("player"));
        QDBusConnection::disconnectFromBus(QStringLiteral("screensaver"));
        daemon.kill();
        daemon.waitForFinished();
    }

    // Calls a method of the player's media controls with dbus-send.
    bool send(const QString& method)
    {
        QProcess process;
        // dbus-send calls the controls' current service name on the private bus; a nonzero exit,
        // as when that name is not owned, makes send return false.
        process.start(QStringLiteral("dbus-send"),
            {QStringLiteral("--bus=") + address, QStringLiteral("--type=method_call"),
                QStringLiteral("--dest=") + mpris->serviceName(), QStringLiteral("/org/mpris/MediaPlayer2"),
                QStringLiteral("org.mpris.MediaPlayer2.Player.") + method});
        // The answer needs this process's event loop.
        return testsupport::waitFor([&] { return process.state() == QProcess::NotRunning; })
            && process.exitCode() == 0;
    }

    QProcess daemon;
    QString address;
    FakeScreenSaver screenSaver;
    std::unique_ptr<MprisRemoteControl> mpris;
    std::unique_ptr<ScreenSaverIdleTimer> inhibitor;
    std::unique_ptr<SystemAudioSession> sleepSession;
};

TEST_F(SessionBusTest, MediaControlsAndTheScreenSaver)
{
    // Pushing a movie must bring the player to Playing and take the screen saver once, under the
    // application name Folivant.
    QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(waitForState(player, int(MediaPlayerState::Playing)));
    EXPECT_EQ(mpris->serviceName(), QStringLiteral("org.mpris.MediaPlayer2.folivant"));
    EXPECT_TRUE(testsupport::waitFor([&] { return !screenSaver.calls.isEmpty(); }));
    EXPECT_EQ(screenSaver.calls, QStringList({"Inhibit Folivant"}));

    ASSERT_TRUE(send(QStringLiteral("PlayPause")));
    EXPECT_TRUE(waitForState(player, int(MediaPlayerState::Paused)));
    ASSERT_TRUE(send(QStringLiteral("PlayPause")));
    EXPECT_TRUE(waitForState(player, int(MediaPlayerState::Playing)));
    // Stop over the bus is answered, yet the player is still expected to be Playing after 200 ms.
    ASSERT_TRUE(send(QStringLiteral("Stop")));
    QTest::qWait(200);
    EXPECT_EQ(player->mediaPlayer()->state(), MediaPlayerState::Playing);

    // Popping the player ends the session; the expected record is release on pause, take again on
    // resume, release on leaving.
    navigation->popViewController(false);
    // Held while playing only: let go for the pause and after the stop.
    EXPECT_TRUE(testsupport::waitFor([&] { return screenSaver.calls.size() >= 4; }));
    EXPECT_EQ(screenSaver.calls,
        QStringList({"Inhibit Folivant", "UnInhibit 42", "Inhibit Folivant", "UnInhibit 42"}));
    // The controls are offered only while the player listens.
    EXPECT_TRUE(mpris->serviceName().isEmpty());
    // With the service name gone, dbus-send has no destination and fails.
    EXPECT_FALSE(send(QStringLiteral("PlayPause")));
}

TEST_F(SessionBusTest, TheLoginManagersSleepInterruptsPlayback)
{
    // The private bus stands in for the system bus that logind is on.
    QDBusConnection login = QDBusConnection::connectToBus(address, QStringLiteral("login"));
    // Owning the login1 name on the private bus lets the sleep session, connected to the same bus,
    // receive the manager's signals as if they came from logind.
    ASSERT_TRUE(login.registerService(QStringLiteral("org.freedesktop.login1")));
    // Kept past the test: the player holds it until the window goes.
    sleepSession = std::make_unique<SystemAudioSession>(
        QDBusConnection::connectToBus(address, QStringLiteral("system")));
    system.audioSession = sleepSession.get();
    // Set for this test only and removed at the end, so later tests read the default again.
    UserDefaults::standard().setValue(QStringLiteral("BackgroundAudioPlayback"), true);
    // Emits logind's PrepareForSleep with the flag: true before sleeping, where the player is
    // expected to pause, and false on waking, where it is expected to play again.
    const auto prepareForSleep = [&](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        return login.send(signal);
    };

    QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(waitForState(player, int(MediaPlayerState::Playing)));
    ASSERT_TRUE(prepareForSleep(true));
    EXPECT_TRUE(waitForState(player, int(MediaPlayerState::Paused)));
    ASSERT_TRUE(prepareForSleep(false));
    EXPECT_TRUE(waitForState(player, int(MediaPlayerState::Playing)));

    navigation->popViewController(false);
    // The fixture's own audio session is restored before the sleep session's connections are
    // closed.
    system.audioSession = &audioSession;
    UserDefaults::standard().remove(QStringLiteral("BackgroundAudioPlayback"));
    QDBusConnection::disconnectFromBus(QStringLiteral("system"));
    QDBusConnection::disconnectFromBus(QStringLiteral("login"));
}

} // namespace

#include "SessionBusTest.moc"
