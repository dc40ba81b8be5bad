/*
 * Posts the "OpenWith" notification from the share sheet.
 */
#include "OpenWithActivity.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/Localization.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"

QString OpenWithActivity::activityTitle()
{
    return Localization::localizedString(QStringLiteral("Open With"));
}

void OpenWithActivity::performActivity()
{
    platform::dispatchAsyncMain([] {
        // kPostDelayMs, 600 ms, after reaching the main thread. The application object is the
        // timer's context, so the post does not depend on the sheet staying alive.
        QTimer::singleShot(kPostDelayMs, QCoreApplication::instance(),
            [] { platform::NotificationCenter::defaultCenter().post(QStringLiteral("OpenWith")); });
    });
}
