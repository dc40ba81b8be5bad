/*
 * Hands a local file to the desktop's URL opener and logs when no application takes it; the bar
 * button and the animation flag play no part.
 */
#include "DocumentInteractionController.h"

#include "UrlOpener.h"
#include "foundation/Log.h"

namespace platform {

DocumentInteractionController::DocumentInteractionController(const QUrl& fileUrl, QObject* parent)
    : QObject(parent)
    , m_url(fileUrl)
{
}

bool DocumentInteractionController::presentOpenInMenuFromBarButtonItem(BarButtonItem*, bool)
{
    // A remote URL is refused without asking the opener and without a log line.
    if (!m_url.isLocalFile())
        return false;
    const bool opened = UrlOpener::shared().openUrl(m_url);
    if (!opened)
        qCInfo(lcUi) << "No application took the file" << m_url.fileName();
    return opened;
}

} // namespace platform
