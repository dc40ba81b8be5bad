#include "UserDefaults.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

namespace {
QString defaultStorageFile()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder + QStringLiteral("/Folivant/settings.ini");
}
} // namespace

UserDefaults::UserDefaults()
{
    m_settings = std::make_unique<QSettings>(defaultStorageFile(), QSettings::IniFormat);
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->contains(key);
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->value(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    std::lock_guard lock(m_mutex);
    if (!value.isValid())
        m_settings->remove(key);
    else
        m_settings->setValue(key, value);
}

void UserDefaults::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_settings->remove(key);
}

QString UserDefaults::stringForKey(const QString& key) const
{
    QVariant v = value(key);
    return v.isValid() ? v.toString() : QString();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    QVariant v = value(key);
    if (!v.isValid())
        return false;
    if (v.typeId() == QMetaType::QString) {
        // INI files hand back text; read it the way the typed value was written.
        QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes"))
            return true;
        bool ok = false;
        double d = s.toDouble(&ok);
        return ok && d != 0;
    }
    return v.toBool();
}

qint64 UserDefaults::integerForKey(const QString& key) const
{
    QVariant v = value(key);
    if (!v.isValid())
        return 0;
    if (v.typeId() == QMetaType::QString) {
        QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return 1;
        bool ok = false;
        qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
        double d = s.toDouble(&ok);
        return ok ? static_cast<qint64>(d) : 0;
    }
    return v.toLongLong();
}

double UserDefaults::doubleForKey(const QString& key) const
{
    QVariant v = value(key);
    return v.isValid() ? v.toDouble() : 0.0;
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    QVariant v = value(key);
    return v.isValid() ? v.toByteArray() : QByteArray();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    return value(key).toMap();
}

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    return value(key).toList();
}

void UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
}

void UserDefaults::setStorageFile(const QString& path)
{
    std::lock_guard lock(m_mutex);
    m_settings->sync();
    m_settings
        = std::make_unique<QSettings>(path.isEmpty() ? defaultStorageFile() : path, QSettings::IniFormat);
}

QString UserDefaults::storageFile() const
{
    std::lock_guard lock(m_mutex);
    return m_settings->fileName();
}

} // namespace platform
