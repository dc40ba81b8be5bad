#pragma once

#include <memory>

#include <QStringList>
#include <QUrl>

struct libvlc_instance_t;
struct libvlc_media_t;

namespace platform {

// One thing to play: a local file, opened by its path, and the options it is
// played with ("key=value", or the bare key when the value is empty).
class Media
{
public:
    explicit Media(const QUrl& url);
    ~Media();
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;

    static std::shared_ptr<Media> mediaWithURL(const QUrl& url) { return std::make_shared<Media>(url); }

    QUrl url() const { return m_url; }
    // Adds "key=value" options; they reach the engine before the media plays.
    void addOptions(const QVariantMap& options);
    QStringList options() const { return m_options; }

    // The engine's media for this file, made on first use (null for anything
    // but a local file). Owned by this object.
    libvlc_media_t* handle(libvlc_instance_t* engine);

private:
    QUrl m_url;
    QStringList m_options;
    libvlc_media_t* m_handle = nullptr;
    int m_appliedOptions = 0;
};

} // namespace platform
