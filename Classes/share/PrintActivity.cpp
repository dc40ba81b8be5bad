/*
 * Print share activity: it posts the print notification for the screen that is shown to handle,
 * then finishes at once, with no delay.
 */
#include "PrintActivity.h"

#include "core/Localization.h"
#include "core_ui/DocumentPrinter.h"
#include "foundation/NotificationCenter.h"

PrintActivity::PrintActivity(QObject* parent)
    : ShareActivity(QStringLiteral("Print"), Localization::localizedString(QStringLiteral("Print")),
        QStringLiteral("linkPrint"), Category::Action, parent)
{
}

void PrintActivity::performActivity()
{
    platform::NotificationCenter::defaultCenter().post(DocumentPrinter::printNotification());
    activityDidFinish(true);
}
