#pragma once

#include <QPointer>

#include "core_ui/SideMenuDelegate.h"
#include "ui/ViewController.h"

#include <QCheckBox>
class QVBoxLayout;

// What the Wi-Fi, FTP and shared-folder screens share: the "Sharing Enabled"
// row with its switch above a help row, the sharing status line as the
// navigation prompt, kept current from one service's notifications, and the
// menu button of the phone layout.
class SharingScreen : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT

public:
    ~SharingScreen() override;

    QCheckBox* switchControl() const { return m_switch; }
    void updateBackButton();

protected:
    // `service`: the sender whose "SharingUpdated" and "SharingError" are followed.
    SharingScreen(const QString& titleKey, const void* service, QObject* parent);

    // Builds the switch row (on when `on`) and returns the layout the help row goes into.
    QVBoxLayout* buildRows(QWidget* view, bool on, const QColor& background);
    void showPrompt();
    // On the main thread, after the prompt was updated.
    virtual void sharingUpdated() { }
    virtual void switchClicked() = 0;
    // The first-use tip, then the prompt and the service's start or stop.
    void showTip(const QString& titleKey, const QString& messageKey, bool localizeButton = true);
    void setConnectingPrompt(bool on);

private:
    QPointer<QCheckBox> m_switch;
};
