#include "SecretServiceKeychain.h"

#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QEventLoop>

#include <qt6keychain/keychain.h>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"

namespace platform {

namespace {

const QString kService = QStringLiteral("Folivant");

struct JobResult
{
    QKeychain::Error code = QKeychain::OtherError;
    QString errorText;
    QString value;
};

// Makes, starts and waits for one job. A job hands its answer back through
// an event loop: it gets one of its own on the keychain's queue, so no
// caller's loop is re-entered (a caller on the main thread only waits, as for
// a file read) and no caller needs the main thread. The result is read back
// unlocked: the queue's sync orders the job's writes before it returns. What
// the job hands to glib's worker threads is ordered by glib and Qt alone,
// which ThreadSanitizer sees only when they are built with it.
JobResult runJob(const std::function<QKeychain::Job*()>& makeJob)
{
    JobResult result;
    if (!QCoreApplication::instance()) {
        result.errorText = QStringLiteral("No application object.");
        return result;
    }
    static DispatchQueue queue(QStringLiteral("keychain queue"));
    queue.sync([&] {
        std::unique_ptr<QKeychain::Job> job(makeJob());
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        bool finished = false;
        QEventLoop loop;
        QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
            finished = true;
            loop.quit();
        });
        job->start();
        if (!finished)
            loop.exec();
        result.code = job->error();
        result.errorText = job->errorString();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job.get()))
            result.value = read->textData();
    });
    return result;
}

// Whether the failure is a missing store: no session bus to reach one over
// ("Failed to execute child process dbus-launch"), or no store on the bus.
bool noStoreRunning(const JobResult& result)
{
    if (result.code == QKeychain::NoBackendAvailable)
        return true;
    for (const char* sign :
        {"dbus", "d-bus", "session bus", "org.freedesktop.secrets", "ServiceUnknown", "Could not connect"}) {
        if (result.errorText.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

Error toError(const JobResult& result)
{
    // The bus's own words tell a user nothing they can act on; the log keeps them.
    QString text = noStoreRunning(result)
        ? QStringLiteral("No secret store is running. Start the desktop's keyring (GNOME Keyring or "
                         "KWallet) and try again.")
        : result.errorText.isEmpty() ? QStringLiteral("The keychain could not be used.")
                                     : result.errorText;
    return Error {Keychain::ErrorCode(result.code), text};
}

} // namespace

KeychainRead SecretServiceKeychain::read(const QString& key)
{
    JobResult result = runJob([&] {
        auto* job = new QKeychain::ReadPasswordJob(kService);
        job->setKey(key);
        return job;
    });
    if (result.code == QKeychain::NoError)
        return KeychainRead {KeychainStatus::Ok, result.value, Error()};
    if (result.code == QKeychain::EntryNotFound)
        return KeychainRead {KeychainStatus::NotFound, QString(), Error()};
    qCWarning(lcFoundation) << "keychain read of" << key << "failed:" << result.errorText;
    return KeychainRead {KeychainStatus::Error, QString(), toError(result)};
}

bool SecretServiceKeychain::write(const QString& key, const QString& value, Error* error)
{
    JobResult result = runJob([&] {
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setKey(key);
        job->setTextData(value);
        return job;
    });
    if (result.code == QKeychain::NoError)
        return true;
    qCWarning(lcFoundation) << "keychain write of" << key << "failed:" << result.errorText;
    if (error)
        *error = toError(result);
    return false;
}

bool SecretServiceKeychain::remove(const QString& key, Error* error)
{
    JobResult result = runJob([&] {
        auto* job = new QKeychain::DeletePasswordJob(kService);
        job->setKey(key);
        return job;
    });
    if (result.code == QKeychain::NoError || result.code == QKeychain::EntryNotFound)
        return true;
    qCWarning(lcFoundation) << "keychain removal of" << key << "failed:" << result.errorText;
    if (error)
        *error = toError(result);
    return false;
}

} // namespace platform
