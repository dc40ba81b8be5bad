/*
 * Open With share activity: it finishes at once, then posts the open-with notification from a
 * delayed single-shot timer.
 */
#include "OpenWithActivity.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/Localization.h"
#include "core_ui/DocumentPrinter.h"
#include "foundation/NotificationCenter.h"

OpenWithActivity::OpenWithActivity(QObject* parent)
    : ShareActivity(QStringLiteral("OpenWith"), Localization::localizedString(QStringLiteral("Open With")),
        QStringLiteral("linkOpenWith"), Category::Action, parent)
{
}

void OpenWithActivity::performActivity()
{
    activityDidFinish(true);
    // The application is the timer's context, so the post still happens if the activity is deleted
    // after finishing.
    QTimer::singleShot(kPostDelayMs, QCoreApplication::instance(),
        [] { platform::NotificationCenter::defaultCenter().post(DocumentPrinter::openWithNotification()); });
}
