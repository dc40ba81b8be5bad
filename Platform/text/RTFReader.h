#pragma once

#include <functional>
#include <optional>

#include <QByteArray>

#include "foundation/Error.h"
#include "text/AttributedString.h"

namespace platform {

// Reads RTF into attributed text: fonts, sizes, bold, italic, underline,
// strikethrough, text and background colours, paragraph alignment, Unicode
// and code-page characters, pictures and package attachments. Bounded: group
// depth, table sizes and binary runs are checked against the data.
class RTFReader
{
public:
    // Gives the contents of the package file an attachment group names, or an
    // empty array when there is none. Names come from the data: the loader
    // must treat them as untrusted.
    using AttachmentLoader = std::function<QByteArray(const QString& fileName)>;

    // True when the data starts with "{\rtf".
    static bool isRTF(const QByteArray& data);

    // RTF data gives its text; data that is not RTF is plain text (UTF-8, or
    // code page 1252 when it is not valid UTF-8). Malformed RTF gives nullopt
    // and an error, never a crash; `readBeforeFault` then gets the text read
    // up to the fault.
    static std::optional<AttributedString> read(const QByteArray& data, Error* error = nullptr,
        const AttachmentLoader& loader = {}, AttributedString* readBeforeFault = nullptr);

    // True when RTF data holds what reading cannot keep: tables (read as
    // paragraphs of tab-separated cells), footnotes and endnotes, headers
    // and footers (left out).
    static bool holdsPartsNotKept(const QByteArray& data);

    static constexpr int maximumGroupDepth = 512;
    static constexpr int maximumTableEntries = 4096;
};

} // namespace platform
