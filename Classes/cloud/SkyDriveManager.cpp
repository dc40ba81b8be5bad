/*
 * Holds the process-wide SkyDrive client. shared() makes one manager, parented to the application
 * object. Its constructor builds a LiveClient with the static scopes and keeps it both as the
 * current client and as its own fallback. setLiveClient swaps the current client, and a null
 * argument goes back to the own one.
 */
#include "SkyDriveManager.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include "ServiceCredentials.h"
#include "foundation/Log.h"
#include "services/LiveClient.h"

SkyDriveManager& SkyDriveManager::shared()
{
    // The manager is made on the first call and ended only through its parent, the application
    // object.
    static SkyDriveManager* manager
        = new SkyDriveManager(ServiceCredentials::skyDriveClientID(), QCoreApplication::instance());
    return *manager;
}

QStringList SkyDriveManager::scopes()
{
    // Splitting on runs of whitespace and dropping empty pieces gives three scope strings.
    return QStringLiteral("wl.signin wl.skydrive wl.skydrive_update")
        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QString SkyDriveManager::rootPath()
{
    return QStringLiteral("me/skydrive/my_documents");
}

SkyDriveManager::SkyDriveManager(const QString& clientID, QObject* parent)
    : QObject(parent)
    , m_liveClient(new platform::LiveClient(clientID, scopes(), this))
    , m_ownClient(m_liveClient)
{
    // The places menu hears the restore through the client (and refreshes);
    // a failed restore is only logged.
    connect(m_liveClient, &platform::LiveClient::signInFailed, this,
        [](const platform::Error&, const QString& userState) {
            // Only a failed restore at start, which carries the user state "init", is logged here;
            // failures of other sign-ins are left to their own listeners.
            if (userState == u"init")
                qCWarning(lcCloud) << "Nah man";
        });
}

SkyDriveManager::~SkyDriveManager() = default;

void SkyDriveManager::setLiveClient(platform::LiveClient* client)
{
    // Both members are QPointers, so the current client becomes null if the client it points at
    // has been destroyed.
    m_liveClient = client ? client : m_ownClient.data();
}
