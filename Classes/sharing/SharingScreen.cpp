/*
 * Base of the sharing screens. It sets the title, keeps the prompt line in place, and builds the
 * switch row. It observes the given service's update and error notifications, refreshing the
 * prompt and calling sharingUpdated on the main thread. Subclasses add their rows under the one
 * buildRows returns and react in switchClicked and sharingUpdated.
 */
#include "SharingScreen.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Localization.h"
#include "core_ui/MainScreen.h"
#include "foundation/DispatchQueue.h"
#include "foundation/MainHandBack.h"
#include "foundation/NotificationCenter.h"
#include "sharing/SharingManager.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/Switch.h"

namespace {
constexpr int kSwitchRowHeight = 44; // the table's standard row height
}

// service only filters senders. SMBViewController passes SMBManager, so SharingManager's posts
// never reach it.
SharingScreen::SharingScreen(const QString& titleKey, const void* service, QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(Localization::localizedString(titleKey));
    // The status line comes and goes as the service starts and stops; the
    // switch below it must stay where the user clicked.
    navigationItem()->setKeepsPromptLine(true);
    auto& center = platform::NotificationCenter::defaultCenter();
    // Posted on any thread; the prompt is set on the main thread.
    QPointer<SharingScreen> self(this);
    auto handler = [self](const platform::Notification&) {
        platform::dispatchAsyncMain(self, [self] {
            self->showPrompt();
            self->sharingUpdated();
        });
    };
    center.addObserver(this, SharingManager::sharingUpdatedNotification(), service, handler);
    center.addObserver(this, SharingManager::sharingErrorNotification(), service, handler);
}

SharingScreen::~SharingScreen()
{
    // Removes both observers registered for this screen.
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void SharingScreen::showPrompt()
{
    navigationItem()->setPrompt(Context::current()->promptMessage());
}

// Builds a 44-pixel switch row in the bar tint with white text, its switch set from on, and a
// click forwarded to switchClicked. The layout is returned so a subclass can append below the row.
QVBoxLayout* SharingScreen::buildRows(QWidget* view, bool on, const QColor& background)
{
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    auto* row = new QWidget(view);
    row->setObjectName(QStringLiteral("switchRow"));
    row->setFixedHeight(kSwitchRowHeight);
    row->setAutoFillBackground(true);
    QPalette palette = row->palette();
    palette.setColor(QPalette::Window, Configuration::current().barTintColor());
    palette.setColor(QPalette::WindowText, Qt::white);
    row->setPalette(palette);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(15, 0, 15, 0);
    auto* label = new QLabel(Localization::localizedString(QStringLiteral("Sharing Enabled")), row);
    label->setPalette(palette);
    rowLayout->addWidget(label, 1);
    m_switch = new platform::Switch(row);
    m_switch->setChecked(on);
    m_switch->setAccessibleName(label->text());
    rowLayout->addWidget(m_switch);
    connect(m_switch, &QCheckBox::clicked, this, [this] { switchClicked(); });
    layout->addWidget(row);
    view->setAutoFillBackground(true);
    QPalette viewPalette = view->palette();
    viewPalette.setColor(QPalette::Window, background);
    view->setPalette(viewPalette);
    return layout;
}

// When localizeButton is false, the button reads a literal "OK".
void SharingScreen::showTip(const QString& titleKey, const QString& messageKey, bool localizeButton)
{
    (new platform::AlertView(Localization::localizedString(titleKey),
         Localization::localizedString(messageKey), nullptr,
         localizeButton ? Localization::localizedString(QStringLiteral("OK")) : QStringLiteral("OK")))
        ->show();
}

// Shown until the service's next notification replaces it with its own line.
void SharingScreen::setConnectingPrompt(bool on)
{
    navigationItem()->setPrompt(Localization::localizedString(
        on ? QStringLiteral("Connecting...") : QStringLiteral("Disconnecting...")));
}

void SharingScreen::updateBackButton()
{
    showMenuButton(navigationItem());
}
