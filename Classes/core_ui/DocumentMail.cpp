/*
 * Mails documents. send() builds the subject at once, then prepares the attachments on a
 * background queue and hands the result to the main thread. There, compose() either shows the
 * error or opens the composer. mailAttachment() turns each path into an attachment; for kinds
 * mailed as plain text, it uses the companion only when that companion is at least as new as the
 * document. The finished callback runs after the composer ends or the error is shown, and only
 * while the context object still exists.
 */
#include "DocumentMail.h"

#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QPointer>

#include "core/DocumentKinds.h"
#include "core/Localization.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "text/AttributedStringArchive.h"
#include "ui/AlertView.h"
#include "ui/MailComposer.h"

using platform::MailComposer;

bool DocumentMail::canSendMail(MailComposer& composer)
{
    return composer.canSendMail();
}

void DocumentMail::showCannotSendAlert()
{
    (new platform::AlertView(localized("Send Email"),
         localized("Your device doesn't support or isnt configured to send emails."), nullptr,
         localized("OK")))
        ->show();
}

void DocumentMail::send(const QString& subjectStart, const QStringList& paths, QObject* context,
    std::function<void()> finished, MailComposer& composer)
{
    const QString text = subject(subjectStart, paths);
    // The guard turns null when the context is destroyed, so finished is skipped for a screen that
    // is already gone.
    QPointer<QObject> guard(context);
    platform::runThenOnMain(
        platform::DispatchQueue::global(), context,
        [paths, mailer = &composer] {
            platform::Error error;
            std::optional<QStringList> copies = prepareAttachments(paths, &error, *mailer);
            // The copies and the error are returned together, because the error is filled on the
            // background thread and has to reach the main thread with the result.
            return std::make_pair(copies, error);
        },
        [guard, text, finished = std::move(finished), mailer = &composer](
            const std::pair<std::optional<QStringList>, platform::Error>& prepared) {
            compose(
                text, prepared.first, prepared.second,
                [guard, finished] {
                    if (guard && finished)
                        finished();
                },
                *mailer);
        });
}

QString DocumentMail::subject(const QString& subjectStart, const QStringList& paths)
{
    QString text = subjectStart;
    // Each name is preceded by a space, and a full stop ends the text. For example, start "Files"
    // with one path whose mail name is "a.txt" gives "Files a.txt.".
    for (const QString& path : paths)
        text += QLatin1Char(' ') + mailName(path);
    return text + QLatin1Char('.');
}

QString DocumentMail::mailName(const QString& path)
{
    const QString name = platform::Paths::lastComponent(path);
    if (!DocumentKinds::mailsPlainText(name))
        return name;
    return platform::Paths::deletingPathExtension(name) + QStringLiteral(".txt");
}

std::optional<platform::MailComposer::Attachment> DocumentMail::mailAttachment(
    const QString& path, platform::Error* error)
{
    const QString name = mailName(path);
    if (!DocumentKinds::mailsPlainText(platform::Paths::lastComponent(path)))
        return platform::MailComposer::Attachment {path, name};
    // A companion older than its document is an earlier version's text: the
    // document was written over by someone who left the companion as it was
    // (an SMB guest, another program).
    const QString companion = Document::plainTextCompanionPath(path);
    const QFileInfo companionInfo(companion);
    // The comparison uses >=, so a companion with the same modification time as its document
    // counts as current.
    if (companionInfo.isFile() && companionInfo.lastModified() >= QFileInfo(path).lastModified())
        return platform::MailComposer::Attachment {companion, name};
    // No plain-text companion of this version: the text is made from the rich text.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::fail(error, platform::FileManager::ReadFailed,
            QStringLiteral("“%1” couldn’t be read: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const std::optional<platform::AttributedString> text = platform::AttributedStringArchive::unarchive(
        file.read(platform::AttributedStringArchive::maximumArchiveBytes + 1), error);
    if (!text)
        return std::nullopt;
    return platform::MailComposer::Attachment {path, name, text->string().toUtf8()};
}

std::optional<QStringList> DocumentMail::prepareAttachments(
    const QStringList& paths, platform::Error* error, MailComposer& composer)
{
    QList<MailComposer::Attachment> attachments;
    for (const QString& path : paths) {
        std::optional<MailComposer::Attachment> attachment = mailAttachment(path, error);
        // The first file that fails stops the whole list, leaving that file's error in *error.
        if (!attachment)
            return std::nullopt;
        attachments.append(std::move(*attachment));
    }
    return composer.prepareAttachments(attachments, error);
}

void DocumentMail::compose(const QString& subject, const std::optional<QStringList>& copies,
    const platform::Error& error, std::function<void()> finished, MailComposer& composer)
{
    // Without copies, the error text set by the failing step is shown, and finished still runs, so
    // the caller is never left waiting.
    if (!copies) {
        (new platform::AlertView(localized("Error"), error.description, nullptr, localized("Ok")))->show();
        if (finished)
            finished();
        return;
    }
    composer.compose(subject, QStringLiteral("Attachments from Quorbel Folivant for iOS."), *copies,
        [finished = std::move(finished)](bool sent) {
            // A false result shows the same cannot-send alert as a device without mail; finished
            // runs in either case.
            if (!sent)
                showCannotSendAlert();
            if (finished)
                finished();
        });
}
