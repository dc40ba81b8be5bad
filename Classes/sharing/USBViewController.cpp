/*
 * A help slideshow of six numbered pictures on moving files over USB.
 */
#include "USBViewController.h"

#include "core/Configuration.h"

USBViewController::USBViewController(QObject* parent)
    : HelpSlideshowViewController(QStringLiteral("USB"), numberedPictures(QStringLiteral("usbUse%1Pro"), 6),
        Configuration::current().backgroundColor(), parent)
{
}
