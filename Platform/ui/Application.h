#pragma once

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "ApplicationDelegate.h"
#include "DelegatePointer.h"
#include "Window.h"

namespace platform {

// The running application as its delegate sees it: launch, becoming active
// and resigning (driven by the main window), termination, and URLs handed in.
class Application : public QObject
{
    Q_OBJECT
public:
    static Application& shared();

    ApplicationDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(ApplicationDelegate* delegate) { m_delegate = delegate; }

    Window* mainWindow() const { return m_mainWindow; }
    void setMainWindow(Window* window);

    bool isActive() const { return m_active; }
    bool isLaunching() const { return m_launching; }

    // Runs the launch: the delegate's launch, then the handed-in URLs, then
    // the first activation once the main window is shown.
    void launch(const QList<QUrl>& handedIn = {});
    // Hands a URL to the delegate (queued during the launch).
    bool openURL(const QUrl& url);
    void becomeActive();
    void resignActive();
    // Asks the delegate whether the application may end now (its main window
    // is being closed); true when there is no delegate.
    bool shouldTerminate();
    // Tells the delegate once that the application ends.
    void terminate();
    // Brings the main window to the front, restoring it when minimised.
    void raiseMainWindow();
    // A quit asked from outside the window: takes the road of closing the
    // main window (the delegate saves or keeps the window), or quits the loop
    // when there is none.
    void requestQuit();
    // Routes SIGTERM and SIGHUP (logout, shutdown) and the session manager's
    // quit to requestQuit(), once per process.
    void installQuitRequests();

    // Called by the main window when it shows.
    void mainWindowDidShow();

    // Forgets the delegate, the window and the state (tests, a new launch).
    void reset();

    // The command line's files as URLs: plain paths (made absolute against
    // `workingDirectory`) and file URLs; options before "--" are skipped.
    static QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& workingDirectory);

    // The process entry: makes the application object and, unless another
    // instance took the command line's files, the delegate, and runs the loop.
    static int main(
        int argc, char** argv, const std::function<std::unique_ptr<ApplicationDelegate>()>& makeDelegate);

signals:
    void mainWindowShown();
    void didBecomeActive();
    void willResignActive();
    void willTerminate();

private:
    Application();

    DelegatePointer<ApplicationDelegate> m_delegate;
    QPointer<Window> m_mainWindow;
    QList<QUrl> m_queuedURLs;
    bool m_active = false;
    bool m_launching = false;
    bool m_launched = false;
    bool m_terminated = false;
};

} // namespace platform
