/*
 * Small helpers for reading text: hex digit values, code page 1252 bytes and plain text,
 * replacement of unpaired surrogates, and a check of attachment names that come from data.
 */
#include "TextCodecSupport.h"

#include "foundation/Paths.h"
#include "foundation/TextDecoding.h"

namespace platform::TextCodecSupport {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Non-hex characters give -1 so that callers can tell them apart from digit values.
    return -1;
}

QChar cp1252Character(unsigned char byte)
{
    // Below 0x80 and from 0xA0 up, code page 1252 matches Latin-1, so the byte is its own code
    // point; only 0x80 to 0x9F go through the decoder.
    if (byte < 0x80 || byte >= 0xA0)
        return QChar(byte);
    return TextDecoding::decodeCp1252(QByteArray(1, char(byte))).at(0);
}

QString decodePlainText(const QByteArray& data)
{
    // Strict UTF-8 is tried first, and any invalid sequence sends the whole data to the code page
    // 1252 decoder.
    if (const auto utf8 = TextDecoding::decodeUtf8Strict(data))
        return *utf8;
    return TextDecoding::decodeCp1252(data);
}

void replaceLoneSurrogates(QString& string)
{
    const qsizetype size = string.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = string.at(i);
        // A valid pair is skipped as a whole. Any other surrogate, such as the D800 in D800 0041,
        // becomes U+FFFD, and its neighbour stays as it is.
        if (c.isHighSurrogate() && i + 1 < size && string.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            string[i] = QChar::ReplacementCharacter;
    }
}

bool isSafeAttachmentName(const QString& name)
{
    // Backslashes and leading dots are refused too: a package file is never hidden
    // and never reads as a path on any system.
    return Paths::isSafeChildName(name) && !name.contains(QLatin1Char('\\'))
        && !name.startsWith(QLatin1Char('.')) && name.size() <= 255;
}

} // namespace platform::TextCodecSupport
