#pragma once

#include <QUrl>

namespace platform {

// What the application tells its delegate. Every call comes on the main thread.
class ApplicationDelegate
{
public:
    virtual ~ApplicationDelegate() = default;

    virtual void applicationDidFinishLaunching() = 0;
    // After launch, and whenever the main window is shown or restored.
    virtual void applicationDidBecomeActive() { }
    // When the main window is minimised or hidden (not on focus changes).
    virtual void applicationWillResignActive() { }
    // Before the application ends by its main window being closed (which is
    // how the desktop quits it): false keeps it running, as it is.
    virtual bool applicationShouldTerminate() { return true; }
    virtual void applicationWillTerminate() { }
    // A URL handed to the application: files from the command line, from the
    // desktop, or forwarded by a second start. True when it was taken.
    virtual bool handleOpenURL(const QUrl& url) { return false; }
};

} // namespace platform
