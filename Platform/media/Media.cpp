/*
 * Wraps one local file for the engine. The libvlc media is made on the first handle() call and
 * released with this object. Options added before or after that reach it in the order they were
 * added, each only once.
 */
#include "Media.h"

#include <QFile>
#include <QVariantMap>

#include <vlc/vlc.h>

#include "MediaEngine.h"

namespace platform {

Media::Media(const QUrl& url)
    : m_url(url)
{
}

Media::~Media()
{
    if (m_handle)
        libvlc_media_release(m_handle);
}

void Media::addOptions(const QVariantMap& options)
{
    for (auto it = options.begin(); it != options.end(); ++it) {
        const QString value = it.value().toString();
        m_options.append(value.isEmpty() ? it.key() : it.key() + QLatin1Char('=') + value);
    }
    if (m_handle) {
        // m_appliedOptions counts the options already handed to the engine, so each call adds only
        // the new ones.
        for (; m_appliedOptions < m_options.size(); ++m_appliedOptions)
            libvlc_media_add_option(m_handle, m_options.at(m_appliedOptions).toUtf8().constData());
    }
}

libvlc_media_t* Media::handle(libvlc_instance_t* engine)
{
    // Nothing is created while there is no engine or the URL is not a local file.
    if (m_handle || !engine || !m_url.isLocalFile())
        return m_handle;
    // By path, so names with "#", "%", blanks or any other character open as
    // they are; only options made by the application are ever added.
    m_handle = libvlc_media_new_path(engine, QFile::encodeName(m_url.toLocalFile()).constData());
    if (m_handle) {
        for (const QString& option : MediaEngine::mediaOptions())
            libvlc_media_add_option(m_handle, option.toUtf8().constData());
        for (; m_appliedOptions < m_options.size(); ++m_appliedOptions)
            libvlc_media_add_option(m_handle, m_options.at(m_appliedOptions).toUtf8().constData());
    }
    return m_handle;
}

} // namespace platform
