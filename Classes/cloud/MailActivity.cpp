/*
 * Mails the shared document's file as an attachment. prepareWithActivityItems records the path.
 * performActivity picks the attachment's name and source, then, on a background queue, writes any
 * generated text to a scratch folder and asks the composer to prepare the attachments. Back on the
 * main thread it either alerts or opens the composer; each outcome ends with activityDidFinish
 * while the activity is still alive.
 */
#include "MailActivity.h"

#include <QPointer>
#include <QSaveFile>
#include <QTemporaryDir>

#include "core/Document.h"
#include "core/Localization.h"
#include "core/TextDocument.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Paths.h"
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
    // The path is taken at preparation time and is empty when there is no document.
    m_filePath = document() ? document()->filePath() : QString();
}

void MailActivity::performActivity()
{
    // Without mail support or a file, the alert shows and the activity finishes at once.
    if (!MailComposer::shared().canSendMail() || m_filePath.isEmpty()) {
        showCannotSendAlert();
        activityDidFinish(true);
        return;
    }
    QString name = Paths::lastComponent(m_filePath);
    QString source = m_filePath;
    // A rich text goes out as its plain-text companion, or, when the
    // companion is missing, as the plain text of the open document.
    std::optional<QString> madeText;
    // Example: "Notes.rta" goes out as "Notes.txt", read from its plain-text companion path.
    if (Paths::pathExtension(name) == QLatin1String("rta")) {
        name = Paths::deletingPathExtension(name) + QStringLiteral(".txt");
        source = Document::plainTextCompanionPath(m_filePath);
        if (!FileManager::fileExists(source)) {
            auto text = std::dynamic_pointer_cast<TextDocument>(document());
            // A document that isn't a TextDocument yields an empty text.
            madeText = text ? text->text() : QString();
        }
    }
    const QString subject = localized("File attached: ") + QLatin1Char(' ') + name + QLatin1Char('.');
    QPointer<MailActivity> self(this);
    DispatchQueue::global().async([self, source, name, madeText, subject] {
        // The scratch folder and any file written into it are removed when this lambda returns,
        // after prepareAttachments has run.
        QTemporaryDir scratch;
        QString read = source;
        Error error;
        std::optional<QStringList> copies;
        if (madeText) {
            read = Paths::join(scratch.path(), name);
            QSaveFile file(read);
            if (!scratch.isValid() || !file.open(QIODevice::WriteOnly) || file.write(madeText->toUtf8()) < 0
                || !file.commit())
                fail(&error, QStringLiteral("MailActivity"), 1, file.errorString());
        }
        // A failed write leaves copies empty, so the main thread shows the error text instead of
        // composing.
        if (error.isNull())
            copies = MailComposer::shared().prepareAttachments({{read, name}}, &error);
        dispatchAsyncMain([self, subject, copies, error] {
            // The activity is checked only on the main thread. If it is gone, the prepared
            // attachments are not composed.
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
            // The alert is static and shows even if the activity is gone by the time the composer
            // reports back.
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
