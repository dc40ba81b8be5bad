/*
 * Keeps keychain items in a hash guarded by one mutex, so a test and code on other threads can
 * share it. Two switches make reads, or writes and removals, fail with a NoStore error instead of
 * touching the hash.
 */
#include "support/InMemoryKeychain.h"

namespace platform {

namespace {
Error unavailable()
{
    return Error {Keychain::NoStore, QStringLiteral("The keychain is not available.")};
}
} // namespace

KeychainRead InMemoryKeychain::read(const QString& key)
{
    std::lock_guard lock(m_mutex);
    // A forced failure is reported as Error status, which differs from NotFound; NotFound carries
    // an empty Error.
    if (m_failReads)
        return KeychainRead {KeychainStatus::Error, QString(), unavailable()};
    auto it = m_items.constFind(key);
    if (it == m_items.constEnd())
        return KeychainRead {KeychainStatus::NotFound, QString(), Error()};
    return KeychainRead {KeychainStatus::Ok, it.value(), Error()};
}

bool InMemoryKeychain::write(const QString& key, const QString& value, Error* error)
{
    std::lock_guard lock(m_mutex);
    if (m_failWrites) {
        if (error)
            *error = unavailable();
        return false;
    }
    m_items.insert(key, value);
    return true;
}

bool InMemoryKeychain::remove(const QString& key, Error* error)
{
    std::lock_guard lock(m_mutex);
    // The write switch also blocks removal, while removing a key that is absent succeeds.
    if (m_failWrites) {
        if (error)
            *error = unavailable();
        return false;
    }
    m_items.remove(key);
    return true;
}

void InMemoryKeychain::setFailReads(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failReads = fail;
}

void InMemoryKeychain::setFailWrites(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failWrites = fail;
}

int InMemoryKeychain::itemCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_items.size());
}

} // namespace platform
