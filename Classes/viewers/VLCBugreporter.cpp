/*
 * Shows a two-button alert offering a bug report and opens the report URL when the second button
 * is chosen. The single instance is passed as the alert's delegate, so the click comes back to
 * this same object.
 */
#include "VLCBugreporter.h"

#include <QUrl>

#include "core/Localization.h"
#include "ui/UrlOpener.h"

VLCBugreporter& VLCBugreporter::sharedInstance()
{
    static VLCBugreporter* instance = new VLCBugreporter; // lives until the process ends
    return *instance;
}

QUrl VLCBugreporter::reportUrl()
{
    return QUrl(QStringLiteral(FOLIVANT_BUG_REPORT_URL));
}

void VLCBugreporter::handleBugreportRequest()
{
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("BUG_REPORT_TITLE")),
        Localization::localizedString(QStringLiteral("BUG_REPORT_MESSAGE")), this,
        Localization::localizedString(QStringLiteral("BUTTON_CANCEL")),
        {Localization::localizedString(QStringLiteral("BUG_REPORT_BUTTON"))});
    alert->show();
}

void VLCBugreporter::alertViewClickedButtonAtIndex(platform::AlertView*, int buttonIndex)
{
    // Only button index 1 opens the report page; every other index is ignored.
    if (buttonIndex == 1)
        platform::UrlOpener::shared().openUrl(reportUrl());
}
