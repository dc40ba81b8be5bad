#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/Error.h"

namespace platform {

// Hands a message with attached files to the user's mail program. The shared
// composer runs `xdg-email` with an argument list; tests put a fake in its
// place.
class MailComposer
{
public:
    struct Attachment
    {
        QString path; // the file to send
        QString fileName; // the name it is sent under
        // Sent in place of the file's bytes, when set.
        std::optional<QByteArray> contents = std::nullopt;
    };

    virtual ~MailComposer() = default;

    virtual bool canSendMail() const = 0;
    // Copies the attachments where the mail program can read them under their
    // names (a private folder); any thread. Answers the copies' paths, in order.
    virtual std::optional<QStringList> prepareAttachments(const QList<Attachment>& attachments, Error* error)
        = 0;
    // Opens the message in the mail program (main thread); `finished` learns
    // whether the program took it.
    virtual void compose(const QString& subject, const QString& body, const QStringList& attachmentPaths,
        std::function<void(bool sent)> finished)
        = 0;

    // `xdg-email`'s.
    static MailComposer& shared();
};

// The desktop's mail program through `xdg-email` found on PATH.
class XdgEmailComposer : public MailComposer
{
public:
    bool canSendMail() const override;
    std::optional<QStringList> prepareAttachments(
        const QList<Attachment>& attachments, Error* error) override;
    void compose(const QString& subject, const QString& body, const QStringList& attachmentPaths,
        std::function<void(bool sent)> finished) override;

    // The name a document's copy is attached under: its own name without the
    // characters mail programs' command strings treat specially.
    static QString attachmentName(const QString& fileName);
    // The arguments `xdg-email` gets.
    static QStringList arguments(
        const QString& subject, const QString& body, const QStringList& attachmentPaths);
};

} // namespace platform
