/*
 * shared() returns the opener given to setShared, or else a static one passing URLs to
 * QDesktopServices::openUrl.
 */
#include "UrlOpener.h"

#include <QDesktopServices>

namespace platform {

namespace {

class DesktopUrlOpener : public UrlOpener
{
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

UrlOpener* s_replacement = nullptr;

} // namespace

UrlOpener& UrlOpener::shared()
{
    static DesktopUrlOpener desktop;
    return s_replacement ? *s_replacement : desktop;
}

void UrlOpener::setShared(UrlOpener* opener)
{
    s_replacement = opener;
}

} // namespace platform
