// Feeds arbitrary text to the stored-bookmarks reader (the settings can be
// damaged or edited). Whatever it reads must store and read back the same.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "web/BookmarkManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QMap<QString, QString> bookmarks = BookmarkManager::parse(bytes);
    const QMap<QString, QString> again
        = BookmarkManager::parse(BookmarkManager::storedText(bookmarks).toUtf8());
    if (BookmarkManager::storedText(again) != BookmarkManager::storedText(bookmarks))
        std::abort();
    return 0;
}
