/*
 * Resolves the folders the application writes to. Each one is a non-empty environment variable if
 * set, and otherwise an application subfolder of the matching Qt writable location. The folder is
 * created before its cleaned path is returned.
 */
#include "StandardLocations.h"

#include <QDir>
#include <QStandardPaths>

namespace platform::StandardLocations {

namespace {
QString ensured(const QString& path)
{
    // The mkpath result is not checked, so a folder that cannot be made still yields its path.
    QDir().mkpath(path);
    return QDir::cleanPath(path);
}

QString fromEnvOr(const char* variable, QStandardPaths::StandardLocation location)
{
    QString overridden = qEnvironmentVariable(variable);
    if (!overridden.isEmpty())
        return ensured(overridden);
    return ensured(QStandardPaths::writableLocation(location) + QStringLiteral("/Folivant"));
}
} // namespace

QString documentsFolder()
{
    return fromEnvOr("FOLIVANT_DOCUMENTS_DIR", QStandardPaths::DocumentsLocation);
}

QString photoAlbumFolder()
{
    return fromEnvOr("FOLIVANT_PICTURES_DIR", QStandardPaths::PicturesLocation);
}

QString dataFolder()
{
    QString overridden = qEnvironmentVariable("FOLIVANT_DATA_DIR");
    if (!overridden.isEmpty())
        return ensured(overridden);
    return ensured(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Folivant"));
}

} // namespace platform::StandardLocations
