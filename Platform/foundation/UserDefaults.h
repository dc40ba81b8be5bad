#pragma once

#include <mutex>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>

#include "DispatchQueue.h"

namespace platform {

// The user's settings: typed values under string keys, safe to use from any
// thread. Reads and writes work on a copy in memory; changes reach the store
// (an INI file in the user's configuration folder, written with QSettings) on a
// writer thread of their own, so no caller waits for the disk.
class UserDefaults
{
public:
    static UserDefaults& standard();

    bool contains(const QString& key) const;
    QVariant value(const QString& key) const; // invalid when absent
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);

    QString stringForKey(const QString& key) const; // "" when absent
    bool boolForKey(const QString& key) const; // false when absent
    qint64 integerForKey(const QString& key) const; // 0 when absent
    double doubleForKey(const QString& key) const; // 0 when absent
    QByteArray dataForKey(const QString& key) const; // empty when absent
    QVariantMap dictionaryForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;

    // Writes every change made so far to the store, and waits for it.
    void synchronize();

    // Where a store that could not be read was kept aside when it was loaded,
    // once; empty when none was.
    QString takeDamagedFileKeptAs();

    // Uses the given file as the store (tests); an empty path restores the default.
    void setStorageFile(const QString& path);
    QString storageFile() const;

private:
    UserDefaults();
    ~UserDefaults();
    void loadLocked(); // m_values from m_path
    void change(const QString& key, const std::optional<QVariant>& value);
    void writeChanges(); // on the writer thread

    mutable std::mutex m_mutex; // guards the members below
    QString m_path;
    QMap<QString, QVariant> m_values;
    // Changes not yet in the store: a value to set, or nullopt to remove.
    QMap<QString, std::optional<QVariant>> m_changes;
    bool m_writeQueued = false;
    QString m_damagedFileKeptAs;
    DispatchQueue m_writer; // last: it finishes its writes before the rest goes
};

} // namespace platform
