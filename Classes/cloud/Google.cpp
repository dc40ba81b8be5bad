/*
 * Keeps the process-wide client's login in memory and its password in the platform keychain under
 * one fixed key. A read that fails gives an empty password; a write that fails is only logged.
 */
#include "Google.h"

#include "foundation/Keychain.h"
#include "foundation/Log.h"

Google& Google::shared()
{
    static Google google; // made once, thread-safe
    return google;
}

QString Google::passwordKeychainKey()
{
    return QStringLiteral("google_password");
}

QString Google::login() const
{
    return m_login;
}

void Google::setLogin(const QString& login)
{
    m_login = login;
}

QString Google::password() const
{
    const platform::KeychainRead read = platform::Keychain::shared().readPassword(passwordKeychainKey());
    return read.ok() ? read.value : QString();
}

void Google::setPassword(const std::optional<QString>& password)
{
    platform::Error error;
    // A missing or empty password removes the keychain entry instead of storing an empty one.
    const bool stored = password && !password->isEmpty()
        ? platform::Keychain::shared().writePassword(passwordKeychainKey(), *password, &error)
        : platform::Keychain::shared().removePassword(passwordKeychainKey(), &error);
    if (!stored)
        qCWarning(lcCloud) << "cannot update the cloud-document password:" << error.description;
}
