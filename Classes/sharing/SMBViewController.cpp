/*
 * Shared Folder screen. It builds the switch row and a five-picture help carousel, whose picture
 * at index 3 carries the two address labels. It keeps the switch and the labels in step with
 * SMBManager through sharingUpdated.
 */
#include "SMBViewController.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

#include "PageDots.h"
#include "PagedPicturesView.h"
#include "core/Configuration.h"
#include "sharing/SMBManager.h"
#include "smb/SmbKit.h"
#include "ui/Theme.h"

namespace {
constexpr int kCarouselPages = 5;
constexpr int kAddressPage = 3;
} // namespace

SMBViewController::SMBViewController(QObject* parent)
    : SharingScreen(QStringLiteral("Shared Folder"), &SMBManager::shared(), parent)
{
}

// Null until viewDidLoad builds the carousel.
PageDots* SMBViewController::pageControl() const
{
    return m_carousel ? m_carousel->pageControl() : nullptr;
}

void SMBViewController::viewDidLoad()
{
    SharingScreen::viewDidLoad();
    QVBoxLayout* layout = buildRows(
        view(), SMBManager::shared().isServerRunning(), Configuration::current().backgroundColor());
    QStringList pictures;
    // Picture names run from sharedFolderUse1Pro to sharedFolderUse5Pro.
    for (int i = 1; i <= kCarouselPages; ++i)
        pictures.append(QStringLiteral("sharedFolderUse%1Pro").arg(i));
    m_carousel = new PagedPicturesView(pictures, view());
    m_carousel->pageControl()->setPageIndicatorTintColor(Qt::gray);
    m_carousel->pageControl()->setCurrentPageIndicatorTintColor(platform::Theme::current().tintColor);
    QLabel* addressPage = m_carousel->picture(kAddressPage);
    // The labels are children of the picture, so their geometry is in the picture's own
    // coordinates.
    m_macAddressLabel = new QLabel(addressPage);
    m_macAddressLabel->setGeometry(20, 110, 200, 20);
    m_pcAddressLabel = new QLabel(addressPage);
    m_pcAddressLabel->setGeometry(35, 330, 200, 20);
    for (QLabel* label : {m_macAddressLabel.data(), m_pcAddressLabel.data()}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
    }
    layout->addWidget(m_carousel, 1);
    showPrompt();
    updateBackButton();
}

// The switch stays disabled until sharingUpdated finds the manager no longer busy. The tip is
// shown once, then its setting is cleared.
void SMBViewController::switchClicked()
{
    switchControl()->setEnabled(false); // until the service is no longer busy
    if (Configuration::current().showTooltipSMB()) {
        Configuration::current().setShowTooltipSMB(false);
        showTip(QStringLiteral("Shared Folder Activated:"),
            QStringLiteral(
                "Wait until the shared folder address is displayed, then enter this address in File "
                "Explorer / Finder on your PC. If prompted for login enter Guest as username leave the "
                "password empty."),
            false);
    }
    const bool on = switchControl()->isChecked();
    setConnectingPrompt(on);
    if (on)
        SMBManager::shared().startSharing();
    else
        SMBManager::shared().stopSharing();
}

void SMBViewController::sharingUpdated()
{
    SMBManager& manager = SMBManager::shared();
    // Before viewDidLoad there is no switch and nothing to update.
    if (!switchControl())
        return;
    if (!manager.busy())
        switchControl()->setEnabled(true);
    switchControl()->setChecked(manager.sharingEnabled());
    const QString address = manager.localAddress();
    if (address.isEmpty() || !m_macAddressLabel)
        return;
    const quint16 port = manager.port();
    if (port != 0 && port != platform::SmbKit::kDefaultPort) {
        const QString url = QStringLiteral("smb://%1:%2").arg(address).arg(port);
        m_macAddressLabel->setText(url);
        m_pcAddressLabel->setText(url);
    } else {
        m_macAddressLabel->setText(QStringLiteral("smb://") + address);
        m_pcAddressLabel->setText(QStringLiteral("\\\\") + address);
    }
}
