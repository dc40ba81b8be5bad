#include "USBViewController.h"

#include "core/Configuration.h"

namespace {

QStringList pictures()
{
    QStringList names;
    for (int n = 1; n <= 6; ++n)
        names.append(QStringLiteral("usbUse%1Pro").arg(n));
    return names;
}

} // namespace

USBViewController::USBViewController(QObject* parent)
    : HelpSlideshowViewController(
        QStringLiteral("USB"), pictures(), Configuration::current().backgroundColor(), parent)
{
}
