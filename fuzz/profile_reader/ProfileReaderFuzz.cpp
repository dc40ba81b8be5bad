// Feeds arbitrary answers of the profile service to both of its readers.
// Every engine read must carry web addresses.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QUrl>

#include "web/ProfileManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    ProfileManager::parseVersion(bytes);
    if (const auto engines = ProfileManager::parseProfile(bytes)) {
        for (const SearchEngine& engine : *engines) {
            const QString scheme = QUrl(engine.launchUrl()).scheme().toLower();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                std::abort();
        }
    }
    return 0;
}
