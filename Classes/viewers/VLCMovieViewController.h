#pragma once

#include <QUrl>

#include "ui/ViewController.h"

// The video and audio player screen, given a file URL. This is its frame:
// the URL and when playing would start; playback comes with the player.
class VLCMovieViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit VLCMovieViewController(QObject* parent = nullptr);

    QUrl url() const { return m_url; }
    // A different URL replaces the one held; once the screen has appeared
    // the new one plays at once, otherwise when the screen is shown.
    void setUrl(const QUrl& url);

private:
    QUrl m_url;
};
