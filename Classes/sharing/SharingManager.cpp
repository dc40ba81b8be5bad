#include "SharingManager.h"

#include "core/Context.h"
#include "foundation/NotificationCenter.h"

SharingManager& SharingManager::shared()
{
    static SharingManager manager;
    return manager;
}

QString SharingManager::sharingUpdatedNotification()
{
    return QStringLiteral("SharingUpdated");
}

QString SharingManager::sharingErrorNotification()
{
    return QStringLiteral("SharingError");
}

void SharingManager::startWifiSharing()
{
}

void SharingManager::stopWifiSharing()
{
    m_wifiOn = false;
    publishStatus(QString(), false);
}

void SharingManager::startFtpSharing()
{
}

void SharingManager::stopFtpSharing()
{
    m_ftpOn = false;
    publishStatus(QString(), false);
}

void SharingManager::publishStatus(const QString& line, bool isError)
{
    Context::current()->setPromptMessage(line);
    platform::NotificationCenter::defaultCenter().post(
        isError ? sharingErrorNotification() : sharingUpdatedNotification(), this);
}
