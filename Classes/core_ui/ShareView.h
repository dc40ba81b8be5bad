#pragma once

#include <functional>

#include <QString>

#include "ui/View.h"

class QLabel;
class QPushButton;

// The browser's "Send to:" panel with its three buttons: "Archive",
// "Dropbox" and "SkyDrive". A button fades the panel out and runs its
// handler on the next pass of the event loop.
class ShareView : public platform::View
{
    Q_OBJECT
public:
    using Handler = std::function<void(ShareView*)>;

    // A panel as wide as its background image, 155 high.
    explicit ShareView(QWidget* parent = nullptr);
    ShareView(const QRect& frame, QWidget* parent = nullptr);

    void setZipClickedHandler(Handler handler) { m_zipClicked = std::move(handler); }
    void setDropboxClickedHandler(Handler handler) { m_dropboxClicked = std::move(handler); }
    void setSkyDriveClickedHandler(Handler handler) { m_skyDriveClicked = std::move(handler); }

    QPushButton* addButtonWithTitle(
        const QString& title, const QString& icon, void (ShareView::*action)(), const QRect& frame);
    QList<QPushButton*> buttons() const { return m_buttons; }

    void zipClicked();
    void dropboxClicked();
    void skyDriveClicked();

private:
    void build();
    void send(const Handler& handler);

    QLabel* m_backgroundView = nullptr;
    QList<QPushButton*> m_buttons;
    Handler m_zipClicked;
    Handler m_dropboxClicked;
    Handler m_skyDriveClicked;
};
