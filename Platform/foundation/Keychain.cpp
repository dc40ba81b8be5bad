/*
 * Routes each password call of the shared Keychain to one backend, picked lazily under the mutex:
 * the one given to setBackend, otherwise what the default factory makes, otherwise a store that
 * fails every call with NoStore. backend() returns its shared_ptr by value, so a call already
 * running keeps its backend alive even if setBackend replaces it meanwhile.
 */
#include "Keychain.h"

namespace platform {

namespace {

// The store of a program that installed none: it keeps nothing and says so.
class UnavailableKeychain : public KeychainBackend
{
public:
    KeychainRead read(const QString&) override
    {
        // KeychainRead's status already defaults to Error, so only the error needs filling in.
        KeychainRead result;
        unavailable(&result.error);
        return result;
    }
    bool write(const QString&, const QString&, Error* error) override { return unavailable(error); }
    bool remove(const QString&, Error* error) override { return unavailable(error); }

private:
    static bool unavailable(Error* error)
    {
        return fail(error, Keychain::NoStore, QStringLiteral("No secret store is available."));
    }
};

} // namespace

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
    // This is also null after setBackend(nullptr), so the factory runs again on the next call.
    if (!m_backend) {
        if (m_defaultBackendFactory)
            m_backend = m_defaultBackendFactory();
        // A factory that returns null falls back to the failing store, which is then kept, so the
        // factory is not asked again until setBackend resets it.
        if (!m_backend)
            m_backend = std::make_shared<UnavailableKeychain>();
    }
    return m_backend;
}

void Keychain::setDefaultBackendFactory(std::function<std::shared_ptr<KeychainBackend>()> factory)
{
    std::lock_guard lock(m_mutex);
    m_defaultBackendFactory = std::move(factory);
}

// backend() releases the mutex before the store runs, so a slow store holds up only its own
// caller.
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
