/*
 * Drives the application's life on the main thread. main() builds the Qt application, gives the
 * command line's files to an already running instance or listens as the first one, creates the
 * delegate, launches and runs the loop. The shared Application keeps launching, launched, active
 * and terminated flags that order the delegate's calls: the launch finishes before any URL is
 * opened or the first activation happens, resigning comes before terminating, and terminating
 * happens at most once until reset(). URLs that arrive before the launch has ended are queued and
 * replayed afterwards. SIGTERM and SIGHUP travel through a pipe into requestQuit().
 */
#include "Application.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include "ApplicationDelegate.h"
#include "SingleInstance.h"
#include "Theme.h"
#include "Window.h"
#include "foundation/MemoryPolicy.h"
#include "media/MediaWarmUp.h"

Q_LOGGING_CATEGORY(lcApplication, "folivant.ui.application")

namespace {
// After the launch, once the first window is painted and the start's own
// plugins are loaded: a library the warm-up loads holds the loader's lock,
// which would hold up the main thread's loads.
constexpr int kMediaWarmUpDelayMs = 1000;
} // namespace

namespace platform {

namespace {

// The pipe from the signal handler to the main loop; the handler may only
// write to it.
int g_quitPipe[2] = {-1, -1};

void quitSignalHandler(int)
{
    // Inside the handler only write() runs; errno is saved and restored because the interrupted
    // code may read it after the handler returns.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_quitPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

Application::Application() = default;

Application& Application::shared()
{
    static Application* application = new Application; // lives until the process ends
    return *application;
}

void Application::setMainWindow(Window* window)
{
    m_mainWindow = window;
}

void Application::launch(const QList<QUrl>& handedIn)
{
    // While this flag is set, openURL queues and becomeActive returns, so a window shown inside
    // applicationDidFinishLaunching does not activate the application early.
    m_launching = true;
    m_terminated = false;
    if (delegate())
        delegate()->applicationDidFinishLaunching();
    m_launching = false;
    m_launched = true;
    // Queued URLs go first, then the handed-in ones; openURL now passes them on because m_launched
    // is already true.
    QList<QUrl> urls = m_queuedURLs + handedIn;
    m_queuedURLs.clear();
    for (const QUrl& url : urls)
        openURL(url);
    // The first activation happens here only for a visible window that is not minimised; otherwise
    // it waits for the next becomeActive() call.
    if (m_mainWindow && m_mainWindow->isVisible() && !(m_mainWindow->windowState() & Qt::WindowMinimized))
        becomeActive();
}

bool Application::openURL(const QUrl& url)
{
    // A URL that arrives before launch(), including after a reset(), is also queued; false means
    // it was not taken yet.
    if (m_launching || !m_launched) {
        m_queuedURLs.append(url);
        return false;
    }
    return delegate() ? delegate()->handleOpenURL(url) : false;
}

void Application::becomeActive()
{
    // The first activation waits for the end of the launch.
    if (m_active || m_launching || !m_launched || m_terminated)
        return;
    m_active = true;
    if (delegate())
        delegate()->applicationDidBecomeActive();
    emit didBecomeActive();
}

void Application::resignActive()
{
    if (!m_active || m_terminated)
        return;
    m_active = false;
    if (delegate())
        delegate()->applicationWillResignActive();
    emit willResignActive();
}

bool Application::shouldTerminate()
{
    // Once terminated, or when there is no delegate, the answer is yes.
    return m_terminated || !delegate() || delegate()->applicationShouldTerminate();
}

void Application::terminate()
{
    // terminate() runs from aboutToQuit and again after exec() returns, and the second call does
    // nothing; an application that never launched does not terminate.
    if (m_terminated || !m_launched)
        return;
    // Resigning first means the delegate hears applicationWillResignActive before
    // applicationWillTerminate. The flag is set afterwards because resignActive() returns early
    // once it is set.
    resignActive();
    m_terminated = true;
    if (delegate())
        delegate()->applicationWillTerminate();
    emit willTerminate();
}

void Application::raiseMainWindow()
{
    if (!m_mainWindow)
        return;
    // Only the minimised bit is cleared, so a maximised or full-screen state survives.
    if (m_mainWindow->windowState() & Qt::WindowMinimized)
        m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void Application::requestQuit()
{
    // A visible main window is closed through its own close path, where the delegate may keep it
    // open. Without one, the delegate is asked directly.
    if (m_mainWindow && m_mainWindow->isVisible()) {
        m_mainWindow->close();
        return;
    }
    if (shouldTerminate())
        QCoreApplication::quit();
}

void Application::installQuitRequests()
{
    // An open read end means the handlers are already installed.
    if (g_quitPipe[0] >= 0)
        return;
    // A non-blocking pipe lets the drain loop stop once it is empty, and makes a write to a full
    // pipe fail instead of blocking inside the signal handler.
    if (::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApplication) << "termination signals will end the application without saving";
        return;
    }
    auto* notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Draining every byte folds several signals that arrive before the wake-up into one
        // requestQuit().
        while (::read(g_quitPipe[0], bytes, sizeof bytes) > 0) { }
        qCInfo(lcApplication) << "asked to quit by a signal";
        requestQuit();
    });
    struct sigaction action = {};
    action.sa_handler = quitSignalHandler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts, so they do not fail with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The session manager's quit asks before it ends the process: the
        // edits are saved as closing the window saves them, or the logout
        // is cancelled while they can't be.
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            // A delegate that refuses to end cancels the session's shutdown.
            if (!shouldTerminate())
                manager.cancel();
        });
    }
}

void Application::mainWindowDidShow()
{
    emit mainWindowShown();
}

void Application::reset()
{
    m_delegate = nullptr;
    m_mainWindow = nullptr;
    m_queuedURLs.clear();
    m_active = false;
    m_launching = false;
    m_launched = false;
    m_terminated = false;
}

QList<QUrl> Application::urlsFromArguments(const QStringList& arguments, const QString& workingDirectory)
{
    QList<QUrl> urls;
    bool optionsEnded = false;
    const QDir base(workingDirectory);
    for (const QString& argument : arguments) {
        // Only the first "--" is consumed; after it, every argument is a path, even one that
        // starts with "-" or "file:".
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Options are dropped without their values. In /w, the arguments {"-v", "a.txt", "--",
        // "-b"} become /w/a.txt and /w/-b.
        if (!optionsEnded && argument.startsWith(QLatin1Char('-')))
            continue;
        if (argument.isEmpty())
            continue;
        // The "file:" prefix is matched case-insensitively; a string that does not parse as a
        // local file URL is dropped, not treated as a path.
        if (!optionsEnded && argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            if (url.isLocalFile())
                urls.append(url);
            continue;
        }
        // absoluteFilePath leaves absolute paths as they are; cleanPath folds "." and "..", so
        // "../b.txt" in /w/x becomes /w/b.txt.
        urls.append(QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(argument))));
    }
    return urls;
}

int Application::main(
    int argc, char** argv, const std::function<std::unique_ptr<ApplicationDelegate>()>& makeDelegate)
{
    MemoryPolicy::keepFreedMemoryForReuse();
    QApplication qtApplication(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Folivant"));
    QApplication::setDesktopFileName(QStringLiteral("folivant"));

    const QList<QUrl> handedIn = urlsFromArguments(qtApplication.arguments().mid(1), QDir::currentPath());
    QStringList paths;
    for (const QUrl& url : handedIn)
        paths.append(url.toLocalFile());

    SingleInstance instance(SingleInstance::defaultServerName());
    // When another instance takes the paths, this process exits with 0 before any delegate or
    // window exists.
    if (instance.forwardToRunningInstance(paths)) {
        qCInfo(lcApplication) << "handed the files to the running instance";
        return 0;
    }
    // A failed listen still lets this instance run; only forwarding from later starts is lost.
    if (!instance.listen())
        qCWarning(lcApplication) << "a second start will not reach this instance";

    Theme::apply();
    std::unique_ptr<ApplicationDelegate> delegate = makeDelegate();
    Application& application = shared();
    application.setDelegate(delegate.get());
    QObject::connect(
        &instance, &SingleInstance::pathsReceived, &application, [&application](const QStringList& received) {
            // The window is raised first; the received paths are queued by openURL when the launch
            // has not finished.
            application.raiseMainWindow();
            for (const QString& path : received)
                application.openURL(QUrl::fromLocalFile(path));
        });
    QObject::connect(&qtApplication, &QCoreApplication::aboutToQuit, &application,
        [&application] { application.terminate(); });
    application.installQuitRequests();
    application.launch(handedIn);
    // Stopped, if it still runs, when the loop ends, and waited for before
    // the Qt application goes.
    MediaWarmUp mediaWarmUp;
    // The timer's context is the Qt application, and the captured warm-up object lives in this
    // frame until after exec() returns.
    QTimer::singleShot(kMediaWarmUpDelayMs, &qtApplication, [&mediaWarmUp] { mediaWarmUp.start(); });
    const int status = QApplication::exec();
    // Teardown order: the warm-up stops, the delegate hears of the end unless aboutToQuit already
    // told it, and reset() drops the pointer to the delegate before the delegate is destroyed.
    mediaWarmUp.cancel();
    application.terminate();
    application.reset();
    delegate.reset();
    return status;
}

} // namespace platform
