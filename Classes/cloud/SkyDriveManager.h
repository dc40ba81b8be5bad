#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "services/LiveClient.h"

// Owns the one SkyDrive client of the process and keeps the places menu
// informed when a session comes into being (a session saved earlier is
// restored at start with the user state "init").
class SkyDriveManager : public QObject
{
    Q_OBJECT
public:
    // Made on first use with the build's client identifier (empty: SkyDrive
    // is not configured and never signs in).
    static SkyDriveManager& shared();
    // The scopes asked for: "wl.signin wl.skydrive wl.skydrive_update".
    static QStringList scopes();
    static QString rootPath(); // "me/skydrive/my_documents"

    explicit SkyDriveManager(const QString& clientID, QObject* parent = nullptr);
    ~SkyDriveManager() override;

    platform::LiveClient* liveClient() const { return m_liveClient; }
    // Hands out another client (not owned; tests); none goes back to the
    // manager's own.
    void setLiveClient(platform::LiveClient* client);

private:
    QPointer<platform::LiveClient> m_liveClient;
    QPointer<platform::LiveClient> m_ownClient;
};
