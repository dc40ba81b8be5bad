/*
 * Default behaviour for activities: no preparation, no screen, and performing finishes at once as
 * not completed; finished is emitted only on the first activityDidFinish.
 */
#include "Activity.h"

namespace platform {

Activity::Activity(QObject* parent)
    : QObject(parent)
{
}

Activity::~Activity() = default;

void Activity::prepareWithActivityItems(const QVariantList&) { }

ViewController* Activity::activityViewController()
{
    return nullptr;
}

void Activity::performActivity()
{
    activityDidFinish(false);
}

void Activity::activityDidFinish(bool completed)
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished(completed);
}

} // namespace platform
