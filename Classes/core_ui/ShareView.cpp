/*
 * Builds the send panel: a background picture, a heading and three equally wide buttons in a row,
 * each wired to a click method that hands its stored handler to send. send starts fading the panel
 * out over 300 ms at once and queues the handler for the next pass of the event loop, handing it
 * the panel only if the panel still exists then.
 */
#include "ShareView.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "core/Configuration.h"
#include "core/Localization.h"
#include "core_ui/PanelParts.h"
#include "ui/Alpha.h"
#include "ui/Image.h"

using namespace platform;

namespace {

constexpr int kShareFadeMs = 300;

} // namespace

ShareView::ShareView(QWidget* parent)
    : ShareView(
        QRect(QPoint(0, 0), Image::named(QStringLiteral("plusWindowPro")).deviceIndependentSize().toSize()),
        parent)
{
}

ShareView::ShareView(const QRect& frame, QWidget* parent)
    : View(parent)
{
    setGeometry(frame);
    build();
}

void ShareView::build()
{
    const int w = width();
    m_backgroundView = makePanelBackground(this, QStringLiteral("plusWindowPro"));
    makePanelHeading(this, localized("Send to:"), Configuration::current().textColor());

    // Three equal columns with 12 points left on each side: a 300-wide panel gives (300 - 24) / 3
    // = 92, so buttons start at 15, 107 and 199, each 84 wide with 8 between them.
    const int third = (w - 24) / 3;
    addButtonWithTitle(QStringLiteral("Archive"), QStringLiteral("zipIcon"), &ShareView::zipClicked,
        QRect(15, 35, third - 8, 80));
    addButtonWithTitle(QStringLiteral("Dropbox"), QStringLiteral("dropBoxIcon"), &ShareView::dropboxClicked,
        QRect(third + 15, 35, third - 8, 80));
    addButtonWithTitle(QStringLiteral("SkyDrive"), QStringLiteral("skyDriveIcon"),
        &ShareView::skyDriveClicked, QRect(2 * third + 15, 35, third - 8, 80));
    // The height is set to 155 after the buttons are placed, whatever height the frame gave; the
    // width stays.
    resize(w, 155);
}

QPushButton* ShareView::addButtonWithTitle(
    const QString& title, const QString& icon, void (ShareView::*action)(), const QRect& frame)
{
    // The icon sits at the top, inset 5 on the sides and 20 at the bottom
    // for the title below it.
    QPushButton* button = makePanelButton(this, title, icon, frame, Configuration::current().textColor(), 5);
    // With the panel as context, the connection ends when the panel is destroyed.
    connect(button, &QPushButton::clicked, this, action);
    m_buttons << button;
    return button;
}

void ShareView::send(const Handler& handler)
{
    if (handler) {
        // The handler runs after the click has been handled, and only while the panel still
        // exists.
        QPointer<ShareView> self(this);
        QTimer::singleShot(0, this, [self, handler] {
            if (self)
                handler(self);
        });
    }
    // The fade starts whether or not a handler is set, so a button without a handler only fades
    // the panel.
    Alpha::animate(this, 0, kShareFadeMs);
}

void ShareView::zipClicked()
{
    send(m_zipClicked);
}

void ShareView::dropboxClicked()
{
    send(m_dropboxClicked);
}

void ShareView::skyDriveClicked()
{
    send(m_skyDriveClicked);
}
