#include "VLCMovieViewController.h"

VLCMovieViewController::VLCMovieViewController(QObject* parent)
    : platform::ViewController(parent)
{
}

void VLCMovieViewController::setUrl(const QUrl& url)
{
    if (url == m_url)
        return;
    m_url = url;
    setTitle(url.fileName());
}
