/*
 * Keeps the user's settings in a map in memory, loaded from an INI file through QSettings, with
 * every member guarded by m_mutex. setValue and remove go through change(), which updates the map,
 * records the change in m_changes and queues a single writeChanges() on m_writer when none is
 * queued yet. writeChanges() takes the pending changes under the lock and applies them to the file
 * outside it. synchronize() runs a write and waits, and setStorageFile() uses it so pending
 * changes reach the old file before another is loaded.
 */
#include "UserDefaults.h"

#include <utility>

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

#include "FileManager.h"

namespace platform {

namespace {
QString defaultStorageFile()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder + QStringLiteral("/Folivant/settings.ini");
}
} // namespace

UserDefaults::UserDefaults()
    : m_path(defaultStorageFile())
    , m_writer(QStringLiteral("user defaults queue"))
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

// Flushes pending changes before the members, the writer last among them, are destroyed.
UserDefaults::~UserDefaults()
{
    synchronize();
}

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults;
    return defaults;
}

// The caller holds m_mutex; the map is cleared first, so a damaged file leaves the settings empty.
void UserDefaults::loadLocked()
{
    m_values.clear();
    {
        // Scoped so this QSettings is gone before the file is moved aside.
        const QSettings settings(m_path, QSettings::IniFormat);
        // Only a format error counts as damage; any other status loads whatever keys could be
        // read.
        if (settings.status() != QSettings::FormatError) {
            for (const QString& key : settings.allKeys())
                m_values.insert(key, settings.value(key));
            return;
        }
    }
    // A file that cannot be read is kept aside, never written over: the
    // settings start afresh and the user is told once where it went.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Attempt 0 tries ".damaged", attempt 2 tries ".damaged-2"; only a taken name moves on to
        // the next, any other failure leaves the file where it is, and after 100 taken names it
        // gives up.
        const QString aside = m_path + QStringLiteral(".damaged")
            + (attempt == 0 ? QString() : QLatin1Char('-') + QString::number(attempt));
        Error error;
        if (FileManager::moveItem(m_path, aside, &error)) {
            m_damagedFileKeptAs = aside;
            return;
        }
        if (!error.is(FileManager::FileExists))
            return;
    }
}

QString UserDefaults::takeDamagedFileKeptAs()
{
    std::lock_guard lock(m_mutex);
    // Clears as it returns, so the notice is handed out once.
    return std::exchange(m_damagedFileKeptAs, QString());
}

bool UserDefaults::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.contains(key);
}

QVariant UserDefaults::value(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    // An invalid QVariant is treated as a removal.
    change(key, value.isValid() ? std::optional(value) : std::nullopt);
}

void UserDefaults::remove(const QString& key)
{
    change(key, std::nullopt);
}

// The change is recorded under its own key, replacing any earlier pending change to it; removing
// "a" also drops pending "a/b", since the store's removal of "a" takes that group.
void UserDefaults::change(const QString& key, const std::optional<QVariant>& value)
{
    std::lock_guard lock(m_mutex);
    if (value) {
        m_values.insert(key, *value);
    } else {
        // As in the store, removing a key removes the keys under it too.
        const QString group = key + QLatin1Char('/');
        m_values.remove(key);
        m_values.removeIf([&](const auto& entry) { return entry.key().startsWith(group); });
        m_changes.removeIf([&](const auto& entry) { return entry.key().startsWith(group); });
    }
    m_changes.insert(key, value);
    // writeChanges clears m_writeQueued under the lock as it takes the changes, so a change made
    // during a write queues another.
    if (!m_writeQueued) {
        m_writeQueued = true;
        m_writer.async([this] { writeChanges(); });
    }
}

void UserDefaults::writeChanges()
{
    QString path;
    QMap<QString, std::optional<QVariant>> changes;
    {
        std::lock_guard lock(m_mutex);
        path = m_path;
        changes.swap(m_changes);
        m_writeQueued = false;
    }
    // Happens when synchronize runs after a queued write already took everything.
    if (changes.isEmpty())
        return;
    // A removal sorts before the keys under it, so applying in key order
    // matches the order the changes were made in.
    QSettings settings(path, QSettings::IniFormat);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (*it)
            settings.setValue(it.key(), **it);
        else
            settings.remove(it.key());
    }
    settings.sync();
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
        // " Yes " reads true, "2" true, "0.0" false, "off" false.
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
        // "true" gives 1 but "yes" gives 0; " 42 " gives 42; "3.9" fails as an integer and is cut
        // to 3 from the double.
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
    // Text that is not a number gives 0 here too.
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
    m_writer.sync([this] { writeChanges(); });
}

void UserDefaults::setStorageFile(const QString& path)
{
    // Pending changes go to the old file before the path changes.
    synchronize();
    std::lock_guard lock(m_mutex);
    m_path = path.isEmpty() ? defaultStorageFile() : path;
    loadLocked();
}

QString UserDefaults::storageFile() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

} // namespace platform
