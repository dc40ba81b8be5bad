/*
 * Mail share activity: preparing keeps the document's file path, and performing hands that file to
 * the mail program or shows the cannot-send alert, finishing either way.
 */
#include "MailActivity.h"

#include "core_ui/DocumentMail.h"
#include "document/Document.h"

using namespace platform;

MailActivity::MailActivity(QObject* parent)
    : ShareActivity(
        QStringLiteral("Mail"), localized("Mail"), QStringLiteral("linkEmail"), Category::Share, parent)
{
}

void MailActivity::prepareWithActivityItems(const QVariantList& items)
{
    ShareActivity::prepareWithActivityItems(items);
    // With no document the path is empty, so performActivity shows the alert rather than sending.
    m_filePath = document() ? document()->filePath() : QString();
}

void MailActivity::performActivity()
{
    if (!DocumentMail::canSendMail() || m_filePath.isEmpty()) {
        DocumentMail::showCannotSendAlert();
        activityDidFinish(true);
        return;
    }
    DocumentMail::send(localized("File attached: "), {m_filePath}, this, [this] { activityDidFinish(true); });
}
