#include "SMBManager.h"

#include "core/Context.h"
#include "foundation/NotificationCenter.h"
#include "sharing/SharingManager.h"

SMBManager& SMBManager::shared()
{
    static SMBManager manager;
    return manager;
}

void SMBManager::startSharing()
{
}

void SMBManager::stopSharing()
{
    if (!m_sharingEnabled)
        return;
    m_sharingEnabled = false;
    m_busy = false;
    Context::current()->setPromptMessage(QString());
    platform::NotificationCenter::defaultCenter().post(SharingManager::sharingUpdatedNotification(), this);
}
