#pragma once

#include <mutex>

#include <QHash>

#include "foundation/Keychain.h"

namespace platform {

// A keychain held in memory, for tests. Reads and writes can be made to fail
// so callers can show that they fail closed.
class InMemoryKeychain : public KeychainBackend
{
public:
    KeychainRead read(const QString& key) override;
    bool write(const QString& key, const QString& value, Error* error) override;
    bool remove(const QString& key, Error* error) override;

    void setFailReads(bool fail);
    void setFailWrites(bool fail);
    int itemCount() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, QString> m_items;
    bool m_failReads = false;
    bool m_failWrites = false;
};

} // namespace platform
