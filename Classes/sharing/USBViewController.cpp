#include "USBViewController.h"

#include "core/Configuration.h"

namespace {

QStringList usbPictures()
{
    QStringList names;
    for (int n = 1; n <= 6; ++n)
        names.append(QStringLiteral("usbUse%1Pro").arg(n));
    return names;
}

} // namespace

USBViewController::USBViewController(QObject* parent)
    : HelpSlideshowViewController(
        QStringLiteral("USB"), usbPictures(), Configuration::current().backgroundColor(), parent)
{
}
