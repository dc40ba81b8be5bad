// Feeds arbitrary bytes to the stored download-list reader. A list that reads
// must store and read back to the same bytes; every name it carries is made
// safe before it is used as a file name.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "web/DownloadItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto items = DownloadItem::decodeList(bytes);
    if (!items)
        return 0;
    const QByteArray first = DownloadItem::encodeList(*items);
    const auto again = DownloadItem::decodeList(first);
    if (!again || DownloadItem::encodeList(*again) != first)
        std::abort();
    for (const DownloadItem& item : *items) {
        const QString name = DownloadItem::safeFilename(item.filename());
        if (name.contains(QLatin1Char('/')) || name == QLatin1String("..")
            || name.startsWith(QLatin1Char('.')))
            std::abort();
    }
    return 0;
}
