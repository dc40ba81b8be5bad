/*
 * Gives the button a stretched image border with 5-pixel fixed edges and white text.
 */
#include "VLCMenuButton.h"

VLCMenuButton::VLCMenuButton(QWidget* parent)
    : QPushButton(parent)
{
    setStyleSheet(
        QStringLiteral("VLCMenuButton { border-image: url(:/images/menuButton.svg) 5 5 5 5 stretch stretch;"
                       " border-width: 5px; color: white; padding: 0 6px; }"));
}
