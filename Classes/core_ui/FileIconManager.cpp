/*
 * Maps a file extension to an icon's image name and loads that image; only "txt" gets its own
 * icon.
 */
#include "FileIconManager.h"

#include "ui/Image.h"

QPixmap FileIconManager::iconForFileExtension(const QString& extension)
{
    return platform::Image::named(iconNameForFileExtension(extension));
}

QString FileIconManager::iconNameForFileExtension(const QString& extension)
{
    return extension == QLatin1String("txt") ? QStringLiteral("txtIcon") : QStringLiteral("blankIcon");
}
