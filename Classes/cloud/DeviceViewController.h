#pragma once

#include <QPointer>

#include "core/SideMenuDelegate.h"
#include "ui/ViewController.h"

class DeviceTableViewController;
class DownloaderViewController;

// The places menu beside the folder browser. This is its frame: the places
// table, the sign-in flag, the refresh, and the two cloud screens it installs.
class DeviceViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    explicit DeviceViewController(QObject* parent = nullptr);

    DeviceTableViewController* tableViewController() const;

    // Reloads the places on the main thread (waiting) and selects the row
    // that was selected before.
    void refresh();

    bool isLoggingIn() const { return m_isLoggingIn; }
    void setIsLoggingIn(bool loggingIn) { m_isLoggingIn = loggingIn; }

    // Installs the one web browser (made on first use, kept while other
    // places are shown).
    void downloaderClicked();
    DownloaderViewController* downloaderViewController() const;

    void gotoDropbox();
    void gotoBox();

protected:
    void viewDidLoad() override;

private:
    // Makes `screen` the only screen of the main navigation.
    void install(platform::ViewController* screen);

    QPointer<DeviceTableViewController> m_table;
    QPointer<DownloaderViewController> m_downloaderViewController;
    bool m_isLoggingIn = false;
};
