/*
 * Sets up a fake Google server with one fixed account, resets the shared client to signed out, and
 * signs in by blocking until the documents list fetch settles.
 */
#include "FakeGoogleService.h"

#include "cloud_google/Google.h"
#include "support/TestEnvironment.h"

namespace testsupport {

QString FakeGoogleService::login()
{
    return QStringLiteral("me@example.com");
}

QString FakeGoogleService::password()
{
    return QStringLiteral("secret");
}

FakeGoogleService::FakeGoogleService(const QString& root)
    : FakeCloudServer(Service::Google, root)
{
    configureClientSettings();
    setGoogleAccount(login(), password());
    Google& google = Google::shared();
    // The client is one shared instance, so it is reset here; otherwise a test would inherit the
    // account, upload flag, message and delegate that an earlier test left behind.
    google.setPassword(std::nullopt);
    google.setLogin(QString());
    google.setUploadInProgress(false);
    google.setLastMessage(QString());
    google.setDelegate(nullptr, {});
}

bool FakeGoogleService::signIn() const
{
    Google& google = Google::shared();
    google.setLogin(login());
    google.setPassword(password());
    google.fetchDocList();
    // Waits until no fetch is in flight and either a connection or an error is known.
    waitFor([&] {
        return !google.isDocListFetchInFlight() && (google.isConnected() || google.docListFetchError());
    });
    return google.isConnected();
}

} // namespace testsupport
