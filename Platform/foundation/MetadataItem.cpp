/*
 * Makes an item from a path: its last segment as name, and its file URL.
 */
#include "MetadataItem.h"

namespace platform {

MetadataItem MetadataItem::fromPath(const QString& path)
{
    MetadataItem item;
    item.path = path;
    item.fsName = path.section(QLatin1Char('/'), -1);
    item.url = QUrl::fromLocalFile(path);
    return item;
}

} // namespace platform
