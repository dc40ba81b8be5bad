/*
 * Email help slideshow: the pictures emailUse1 to emailUse4 on black, under the localized title
 * "Email".
 */
#include "EmailUseViewController.h"

#include "core/Localization.h"

EmailUseViewController::EmailUseViewController(QObject* parent)
    : HelpSlideshowViewController(Localization::localizedString(QStringLiteral("Email")),
        numberedPictures(QStringLiteral("emailUse%1"), 4), Qt::black, parent)
{
}
