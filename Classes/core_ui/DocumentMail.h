#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

#include "foundation/Error.h"
#include "ui/MailComposer.h"

class QObject;

// Mails documents from the screens: the subject names each file as it is
// mailed, the attachments are copied off the main thread (an "rta" file as
// its plain text), and a failure is told in an alert.
class DocumentMail
{
public:
    DocumentMail() = delete;

    // Each step goes to `composer`, the desktop's mail program unless a
    // caller was made with another.
    static bool canSendMail(platform::MailComposer& composer = platform::MailComposer::shared());
    // The alert for a desktop without a working mail program.
    static void showCannotSendAlert();

    // Mails the files at `paths` with a subject that begins with
    // `subjectStart`, copying them on the global queue. `finished` runs on
    // the main thread once the mail program took or refused the message or a
    // file could not be read, and only while `context` lives.
    static void send(const QString& subjectStart, const QStringList& paths, QObject* context,
        std::function<void()> finished = {},
        platform::MailComposer& composer = platform::MailComposer::shared());

    // The steps of send() for a caller that copies on a queue of its own.
    static QString subject(const QString& subjectStart, const QStringList& paths);
    // Any thread: the copies to attach, or nothing with the reason.
    static std::optional<QStringList> prepareAttachments(const QStringList& paths, platform::Error* error,
        platform::MailComposer& composer = platform::MailComposer::shared());
    // The name a file is mailed under: an "rta" file goes out as plain text,
    // named with "txt" in place of its extension.
    static QString mailName(const QString& path);
    // What is mailed for the file at `path` (any thread): the file itself, or
    // for an "rta" file its plain-text companion, or the text made from the
    // rich text when that companion is missing or older than the file.
    static std::optional<platform::MailComposer::Attachment> mailAttachment(
        const QString& path, platform::Error* error = nullptr);
    // Main thread: hands the copies to the mail program, or tells `error`.
    static void compose(const QString& subject, const std::optional<QStringList>& copies,
        const platform::Error& error, std::function<void()> finished = {},
        platform::MailComposer& composer = platform::MailComposer::shared());
};
