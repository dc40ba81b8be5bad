// Feeds arbitrary bytes to the download session's stored resume data reader.
// Data that reads names a partial file inside the session's folder, never a
// path out of it, holds no negative offset, and stores and reads back alike.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "net/DownloadSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using platform::DownloadSession;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto state = DownloadSession::readResumeData(bytes);
    if (!state)
        return 0;
    if (state->offset < 0 || state->partialFile.contains(QLatin1Char('/'))
        || state->partialFile.startsWith(u'.') || !state->partialFile.endsWith(QLatin1String(".part")))
        std::abort();
    const auto again = DownloadSession::readResumeData(DownloadSession::makeResumeData(*state));
    if (!again || again->partialFile != state->partialFile || again->offset != state->offset
        || again->etag != state->etag || again->lastModified != state->lastModified
        || again->complete != state->complete)
        std::abort();
    return 0;
}
