#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include <QString>

#include "foundation/Error.h"

namespace platform {

enum class KeychainStatus { Ok, NotFound, Error };

// The outcome of a read: a value, a sure "no such item", or an error. An error
// is never "no value": a lock that cannot read its passcode must stay locked.
struct KeychainRead
{
    KeychainStatus status = KeychainStatus::Error;
    QString value;
    Error error;

    bool ok() const { return status == KeychainStatus::Ok; }
};

// Where secrets are kept. Implementations are called from any thread.
class KeychainBackend
{
public:
    virtual ~KeychainBackend() = default;
    virtual KeychainRead read(const QString& key) = 0;
    virtual bool write(const QString& key, const QString& value, Error* error) = 0;
    // Removing an item that is not there is success.
    virtual bool remove(const QString& key, Error* error) = 0;
};

// The application's secrets (passcode, tokens), kept by the desktop's secret
// store; never stored in the clear. Synchronous; safe to call from any thread
// except while the main thread waits for the caller.
class Keychain
{
public:
    static Keychain& shared();
    // NoStore, or the code the secret store's own job failed with.
    enum ErrorCode : int { NoStore = 1 };
    static QString errorDomain(); // "Keychain"

    // Replaces the store (tests use InMemoryKeychain); null restores the
    // default store.
    void setBackend(std::shared_ptr<KeychainBackend> backend);
    // Makes the default store on first use; the application installs the
    // desktop's secret store here. Without one every call fails with an error.
    void setDefaultBackendFactory(std::function<std::shared_ptr<KeychainBackend>()> factory);

    KeychainRead readPassword(const QString& key);
    bool writePassword(const QString& key, const QString& value, Error* error = nullptr);
    bool removePassword(const QString& key, Error* error = nullptr);

private:
    Keychain() = default;
    std::shared_ptr<KeychainBackend> backend();

    std::mutex m_mutex;
    std::shared_ptr<KeychainBackend> m_backend;
    std::function<std::shared_ptr<KeychainBackend>()> m_defaultBackendFactory;
};

inline QString errorDomainOf(Keychain::ErrorCode)
{
    return Keychain::errorDomain();
}

} // namespace platform
