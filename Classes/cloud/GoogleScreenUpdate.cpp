/*
 * Folds a screen's redraw requests into one queued call and shows the client's last message as a
 * notice, then clears the message so it shows once.
 */
#include "GoogleScreenUpdate.h"

#include <QTimer>

#include "cloud_google/Google.h"
#include "ui/AlertView.h"

void GoogleScreenUpdate::request(QObject* screen, std::function<void()> redraw)
{
    if (m_queued)
        return;
    m_queued = true;
    // With the screen as context, Qt drops the call if the screen is destroyed first. The flag is
    // cleared before redraw, so a request made during redraw queues another.
    QTimer::singleShot(0, screen, [this, redraw = std::move(redraw)] {
        m_queued = false;
        redraw();
    });
}

void GoogleScreenUpdate::showNotice(const QString& message)
{
    (new platform::AlertView(QStringLiteral("Notice"), message, nullptr, QStringLiteral("Okay")))->show();
}

bool GoogleScreenUpdate::showLastMessage()
{
    Google& google = Google::shared();
    const QString message = google.lastMessage();
    if (message.isEmpty())
        return false;
    showNotice(message);
    google.setLastMessage(QString());
    return true;
}
