// Feeds arbitrary answers of the video-information service to the stream
// chooser. A chosen stream must be a web address.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QUrl>

#include "web/VideoPage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QString> stream = VideoPage::streamUrlFromAnswer(bytes, {37, 22, 18, 36});
    if (stream) {
        const QString scheme = QUrl(*stream).scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            std::abort();
    }
    VideoPage::parseQuery(QString::fromLatin1(bytes));
    return 0;
}
