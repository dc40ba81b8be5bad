#pragma once

#include "foundation/Keychain.h"

namespace platform {

// The desktop's secret store (Secret Service or KWallet) through qtkeychain,
// service "Folivant", with the plain-text fallback off. Each call waits for
// its job, which runs on a queue of the keychain's own: the caller's thread,
// the main one too, only waits and runs nothing else meanwhile.
class SecretServiceKeychain : public KeychainBackend
{
public:
    KeychainRead read(const QString& key) override;
    bool write(const QString& key, const QString& value, Error* error) override;
    bool remove(const QString& key, Error* error) override;
};

} // namespace platform
