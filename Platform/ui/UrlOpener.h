#pragma once

#include <QUrl>

namespace platform {

// Hands a file or an address to another application: by default the
// desktop's application for its type. Tests put a fake in its place.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // Whether the URL was handed over.
    virtual bool openUrl(const QUrl& url) = 0;

    static UrlOpener& shared();
    // Replaces the shared opener (not owned); none restores the desktop's.
    static void setShared(UrlOpener* opener);
};

} // namespace platform
