#pragma once

#include <QObject>
#include <QUrl>

namespace platform {

class BarButtonItem;

// Offers a file to other applications ("open in"). On the desktop the
// choice of application is the desktop's own: the file goes to the
// application the user set for its type, through UrlOpener.
class DocumentInteractionController : public QObject
{
    Q_OBJECT
public:
    explicit DocumentInteractionController(const QUrl& fileUrl, QObject* parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl& url) { m_url = url; }

    // Hands the file over from the control that asked; false when nothing
    // could take it.
    bool presentOpenInMenuFromBarButtonItem(BarButtonItem* item, bool animated);

private:
    QUrl m_url;
};

} // namespace platform
