#include "MailActivity.h"

#include <QPointer>

#include "core_ui/CompanionFiles.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "ui/AlertView.h"
#include "ui/MailComposer.h"

using namespace platform;

MailActivity::MailActivity(QObject* parent)
    : ShareActivity(
        QStringLiteral("Mail"), localized("Mail"), QStringLiteral("linkEmail"), Category::Share, parent)
{
}

void MailActivity::prepareWithActivityItems(const QVariantList& items)
{
    ShareActivity::prepareWithActivityItems(items);
    m_filePath = document() ? document()->filePath() : QString();
}

void MailActivity::performActivity()
{
    if (!MailComposer::shared().canSendMail() || m_filePath.isEmpty()) {
        showCannotSendAlert();
        activityDidFinish(true);
        return;
    }
    const QString subject = localized("File attached: ") + QLatin1Char(' ')
        + CompanionFiles::mailName(m_filePath) + QLatin1Char('.');
    QPointer<MailActivity> self(this);
    DispatchQueue::global().async([self, path = m_filePath, subject] {
        Error error;
        std::optional<QStringList> copies;
        if (const std::optional<MailComposer::Attachment> attachment
            = CompanionFiles::mailAttachment(path, &error))
            copies = MailComposer::shared().prepareAttachments({*attachment}, &error);
        dispatchAsyncMain([self, subject, copies, error] {
            if (!self)
                return;
            if (!copies) {
                auto* alert = new AlertView(localized("Error"), error.description, nullptr, localized("Ok"));
                alert->show();
                self->activityDidFinish(true);
                return;
            }
            self->compose(subject, *copies);
        });
    });
}

void MailActivity::compose(const QString& subject, const QStringList& attachmentPaths)
{
    QPointer<MailActivity> self(this);
    MailComposer::shared().compose(subject, QStringLiteral("Attachments from Quorbel Folivant for iOS."),
        attachmentPaths, [self](bool sent) {
            if (!sent)
                showCannotSendAlert();
            if (self)
                self->activityDidFinish(true);
        });
}

void MailActivity::showCannotSendAlert()
{
    auto* alert = new AlertView(localized("Send Email"),
        localized("Your device doesn't support or isnt configured to send emails."), nullptr,
        localized("OK"));
    alert->show();
}
