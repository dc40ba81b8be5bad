/*
 * FTP sharing screen built on SharingScreen with the shared SharingManager. It lays out the switch
 * rows to match the current FTP state and puts a help picture under them. Flipping the switch
 * starts or stops the FTP server and sets the connecting prompt, and the first flip also shows a
 * tooltip. The constructor sets the prompt and the back button before any view is loaded.
 */
#include "FtpTableViewController.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "core/Configuration.h"
#include "sharing/SharingManager.h"
#include "ui/Image.h"

FtpTableViewController::FtpTableViewController(QObject* parent)
    : SharingScreen(QStringLiteral("Ftp"), &SharingManager::shared(), parent)
{
    showPrompt();
    updateBackButton();
}

void FtpTableViewController::loadView()
{
    auto* view = new QWidget;
    QVBoxLayout* layout
        = buildRows(view, SharingManager::shared().isFtpOn(), Configuration::current().backgroundColor());
    auto* picture = new QLabel(view);
    picture->setObjectName(QStringLiteral("helpPicture"));
    picture->setPixmap(platform::Image::named(QStringLiteral("ftpUsePro")));
    picture->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // A stretch factor of 1 gives the picture all the space left under the rows.
    layout->addWidget(picture, 1);
    setView(view);
}

void FtpTableViewController::switchClicked()
{
    if (Configuration::current().showTooltip()) {
        Configuration::current().setShowTooltip(false); // one tip for the Wi-Fi and FTP screens
        showTip(QStringLiteral("Ftp Sharing Activated:"), QStringLiteral("Tooltip"));
    }
    // The switch has already changed when this runs, so its checked state is the state the user
    // asked for.
    const bool on = switchControl()->isChecked();
    setConnectingPrompt(on);
    if (on)
        SharingManager::shared().startFtpSharing();
    else
        SharingManager::shared().stopFtpSharing();
}
