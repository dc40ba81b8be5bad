#include "Keychain.h"

#include "foundation/SecretServiceKeychain.h"

namespace platform {

Keychain& Keychain::shared()
{
    static Keychain keychain;
    return keychain;
}

QString Keychain::errorDomain()
{
    return QStringLiteral("Keychain");
}

void Keychain::setBackend(std::shared_ptr<KeychainBackend> backend)
{
    std::lock_guard lock(m_mutex);
    m_backend = std::move(backend);
}

std::shared_ptr<KeychainBackend> Keychain::backend()
{
    std::lock_guard lock(m_mutex);
    if (!m_backend)
        m_backend = std::make_shared<SecretServiceKeychain>();
    return m_backend;
}

KeychainRead Keychain::readPassword(const QString& key)
{
    return backend()->read(key);
}

bool Keychain::writePassword(const QString& key, const QString& value, Error* error)
{
    return backend()->write(key, value, error);
}

bool Keychain::removePassword(const QString& key, Error* error)
{
    return backend()->remove(key, error);
}

} // namespace platform
