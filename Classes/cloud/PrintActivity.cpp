/*
 * Posts the "Print" notification synchronously on the main thread and waits for it when called
 * from another thread.
 */
#include "PrintActivity.h"

#include "core/Localization.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"

QString PrintActivity::activityTitle()
{
    return Localization::localizedString(QStringLiteral("Print"));
}

void PrintActivity::performActivity()
{
    platform::dispatchSyncMain(
        [] { platform::NotificationCenter::defaultCenter().post(QStringLiteral("Print")); });
}
