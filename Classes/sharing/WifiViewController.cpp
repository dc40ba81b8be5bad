/*
 * The Wi-Fi sharing screen: the shared switch row over a help picture, with the switch starting or
 * stopping SharingManager's Wi-Fi sharing and the prompt following that manager.
 */
#include "WifiViewController.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "core/Configuration.h"
#include "sharing/SharingManager.h"
#include "ui/Image.h"

WifiViewController::WifiViewController(QObject* parent)
    : SharingScreen(QStringLiteral("WiFi"), &SharingManager::shared(), parent)
{
    // The prompt and back button are set before the view is ever loaded.
    showPrompt();
    updateBackButton();
}

void WifiViewController::loadView()
{
    auto* view = new QWidget;
    // The switch starts in the manager's current Wi-Fi state, on black.
    QVBoxLayout* layout = buildRows(view, SharingManager::shared().isWifiOn(), Qt::black);
    auto* picture = new QLabel(view);
    picture->setObjectName(QStringLiteral("helpPicture"));
    picture->setPixmap(platform::Image::named(QStringLiteral("wifiUsePro")));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Stretch 1 gives the picture the space left below the rows.
    layout->addWidget(picture, 1);
    setView(view);
}

void WifiViewController::viewWillAppear(bool animated)
{
    SharingScreen::viewWillAppear(animated);
    // Shown again on each appearance, since the state may have changed while the screen was away.
    showPrompt();
}

void WifiViewController::switchClicked()
{
    if (Configuration::current().showTooltip()) {
        Configuration::current().setShowTooltip(false); // one tip for the Wi-Fi and FTP screens
        showTip(QStringLiteral("WiFi Sharing Activated:"), QStringLiteral("Tooltip"));
    }
    const bool on = switchControl()->isChecked();
    // The connecting prompt is set before the start or stop is asked for.
    setConnectingPrompt(on);
    if (on)
        SharingManager::shared().startWifiSharing();
    else
        SharingManager::shared().stopWifiSharing();
}
