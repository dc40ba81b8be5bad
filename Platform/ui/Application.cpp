#include "Application.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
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
    m_launching = true;
    m_terminated = false;
    if (delegate())
        delegate()->applicationDidFinishLaunching();
    m_launching = false;
    m_launched = true;
    QList<QUrl> urls = m_queuedURLs + handedIn;
    m_queuedURLs.clear();
    for (const QUrl& url : urls)
        openURL(url);
    if (m_mainWindow && m_mainWindow->isVisible() && !(m_mainWindow->windowState() & Qt::WindowMinimized))
        becomeActive();
}

bool Application::openURL(const QUrl& url)
{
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
    return m_terminated || !delegate() || delegate()->applicationShouldTerminate();
}

void Application::terminate()
{
    if (m_terminated || !m_launched)
        return;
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
    if (m_mainWindow->windowState() & Qt::WindowMinimized)
        m_mainWindow->setWindowState(m_mainWindow->windowState() & ~Qt::WindowMinimized);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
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
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && argument.startsWith(QLatin1Char('-')))
            continue;
        if (argument.isEmpty())
            continue;
        if (!optionsEnded && argument.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(argument);
            if (url.isLocalFile())
                urls.append(url);
            continue;
        }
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
    if (instance.forwardToRunningInstance(paths)) {
        qCInfo(lcApplication) << "handed the files to the running instance";
        return 0;
    }
    if (!instance.listen())
        qCWarning(lcApplication) << "a second start will not reach this instance";

    Theme::apply();
    std::unique_ptr<ApplicationDelegate> delegate = makeDelegate();
    Application& application = shared();
    application.setDelegate(delegate.get());
    QObject::connect(
        &instance, &SingleInstance::pathsReceived, &application, [&application](const QStringList& received) {
            application.raiseMainWindow();
            for (const QString& path : received)
                application.openURL(QUrl::fromLocalFile(path));
        });
    QObject::connect(&qtApplication, &QCoreApplication::aboutToQuit, &application,
        [&application] { application.terminate(); });
    application.launch(handedIn);
    // Stopped, if it still runs, when the loop ends, and waited for before
    // the Qt application goes.
    MediaWarmUp mediaWarmUp;
    QTimer::singleShot(kMediaWarmUpDelayMs, &qtApplication, [&mediaWarmUp] { mediaWarmUp.start(); });
    const int status = QApplication::exec();
    mediaWarmUp.cancel();
    application.terminate();
    application.reset();
    delegate.reset();
    return status;
}

} // namespace platform
