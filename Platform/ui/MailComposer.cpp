/*
 * Sends a message through xdg-email in two steps. prepareAttachments copies each attachment, or
 * writes its given bytes, into a numbered folder for that message under one process-wide temporary
 * folder, using names stripped of characters that could break the mail program's command string.
 * compose then starts xdg-email with the subject, body and those paths, and reports through a
 * callback whether it exited normally with code 0. The temporary folder is made on first use under
 * a mutex, so preparation may run on any thread, and it is removed when the application is about
 * to quit.
 */
#include "MailComposer.h"

#include <atomic>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "foundation/FileManager.h"

namespace platform {

namespace {

const QString kProgram = QStringLiteral("xdg-email");

// The private folder (0700) that holds the copies handed to the mail
// program; removed when the application quits.
QString attachmentsRoot()
{
    // Statics shared with the quit handler below, which reaches them without capturing anything.
    static std::mutex mutex;
    static std::unique_ptr<QTemporaryDir> folder;
    std::lock_guard lock(mutex);
    if (!folder) {
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mail-XXXXXX"));
        // On failure the pointer is reset so the next call tries again; the empty path tells the
        // caller there is no folder.
        if (!folder->isValid()) {
            folder.reset();
            return QString();
        }
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // Resetting destroys the QTemporaryDir, which removes the folder with its copies;
            // taking the lock keeps it from vanishing during a preparation.
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
                std::lock_guard lock(mutex);
                folder.reset();
            });
        }
    }
    return folder->path();
}

// Writes a file that must not exist yet (the private folder is new).
bool writeNewFile(const QString& path, const QByteArray& contents, Error* error)
{
    QFile file(path);
    // NewOnly fails if the file is already there, and a short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(contents) != contents.size()) {
        return fail(error, FileManager::WriteFailed,
            QStringLiteral("“%1” couldn’t be written: %2").arg(path, file.errorString()));
    }
    return true;
}

} // namespace

QString XdgEmailComposer::attachmentName(const QString& fileName)
{
    // xdg-email hands the paths to some mail programs inside a quoted,
    // comma-separated string it does not escape: a quote there ends the
    // path and starts another setting (a recipient), a comma splits it in
    // two. Only letters, digits and a few plain marks are kept.
    QString name;
    name.reserve(fileName.size());
    for (const QChar c : fileName) {
        const bool plain = c.isLetterOrNumber() || c.isMark() || c == u' ' || c == u'.' || c == u'-'
            || c == u'_' || c == u'(' || c == u')';
        // Example: "report "v2".pdf" becomes "report _v2_.pdf", and a slash or comma likewise
        // becomes an underscore.
        name += plain ? c : QChar(u'_');
    }
    name = name.trimmed();
    // An empty name or one of the directory names, such as "  .. " after trimming, falls back to
    // "attachment".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("attachment");
    return name;
}

MailComposer& MailComposer::shared()
{
    // Built on first use and kept for the life of the program.
    static XdgEmailComposer composer;
    return composer;
}

bool XdgEmailComposer::canSendMail() const
{
    // Only checks that xdg-email is on PATH, not that a mail program is configured.
    return !QStandardPaths::findExecutable(kProgram).isEmpty();
}

std::optional<QStringList> XdgEmailComposer::prepareAttachments(
    const QList<Attachment>& attachments, Error* error)
{
    // Numbers each message's folder, so separate calls, even on different threads, never share
    // one.
    static std::atomic<int> messages {0};
    const QString root = attachmentsRoot();
    if (root.isEmpty()) {
        fail(error, FileManager::Unavailable, QStringLiteral("No private folder for the attachments."));
        return std::nullopt;
    }
    const QString message = QStringLiteral("%1/%2").arg(root).arg(++messages);
    QStringList paths;
    QStringList used;
    for (const Attachment& attachment : attachments) {
        const QString name = attachmentName(attachment.fileName);
        // A name sent twice goes in a subfolder of its own.
        QString folder = message + QStringLiteral("/0");
        // Example: three attachments all named a.pdf go to <message>/0/a.pdf, <message>/1/a.pdf
        // and <message>/2/a.pdf.
        for (int n = 1; used.contains(folder + QLatin1Char('/') + name); ++n)
            folder = QStringLiteral("%1/%2").arg(message).arg(n);
        const QString copy = folder + QLatin1Char('/') + name;
        if (!FileManager::createDirectory(folder, true, error))
            return std::nullopt;
        // When contents are set, those bytes are written and path is not read. A failure returns
        // at once, leaving earlier copies in place until the folder is removed at quit.
        if (attachment.contents ? !writeNewFile(copy, *attachment.contents, error)
                                : !FileManager::copyItem(attachment.path, copy, error))
            return std::nullopt;
        used << copy;
        paths << copy;
    }
    return paths;
}

QStringList XdgEmailComposer::arguments(
    const QString& subject, const QString& body, const QStringList& attachmentPaths)
{
    QStringList arguments
        = {QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"), body};
    for (const QString& path : attachmentPaths)
        arguments << QStringLiteral("--attach") << path;
    return arguments;
}

void XdgEmailComposer::compose(const QString& subject, const QString& body,
    const QStringList& attachmentPaths, std::function<void(bool sent)> finished)
{
    // Parented to the application so it outlives this call; whichever handler below ends the run
    // deletes it.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(kProgram);
    process->setArguments(arguments(subject, body, attachmentPaths));
    // Standard input comes from the null device, so xdg-email never waits on input.
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(
        process, &QProcess::finished, process, [process, finished](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if (finished)
                finished(status == QProcess::NormalExit && code == 0);
        });
    QObject::connect(
        process, &QProcess::errorOccurred, process, [process, finished](QProcess::ProcessError error) {
            // finished is not emitted when the program fails to start, so this is the only case
            // reported here; in the other cases the process either ends through finished or keeps
            // running.
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            if (finished)
                finished(false);
        });
    process->start();
}

} // namespace platform
