#pragma once

#include <QObject>

#include "ui/AlertView.h"

// The prompt a shake brings up, offering to report a playback problem on
// libvlc's issue tracker. One instance for the process.
class VLCBugreporter : public QObject, public platform::AlertViewDelegate
{
    Q_OBJECT
public:
    static VLCBugreporter& sharedInstance();

    void handleBugreportRequest();
    void alertViewClickedButtonAtIndex(platform::AlertView* alertView, int buttonIndex) override;

    // The tracker's new-ticket page (a build setting).
    static QUrl reportUrl();

private:
    VLCBugreporter() = default;
};
