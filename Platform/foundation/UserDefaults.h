#pragma once

#include <memory>
#include <mutex>

#include <QByteArray>
#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace platform {

// The user's settings: typed values under string keys, safe to use from any
// thread. Stored with QSettings in the user's configuration folder.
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

    void synchronize();

    // Uses the given file as the store (tests); an empty path restores the default.
    void setStorageFile(const QString& path);
    QString storageFile() const;

private:
    UserDefaults();
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace platform
