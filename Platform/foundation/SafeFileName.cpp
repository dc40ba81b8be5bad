/*
 * Maps a remote item's name to one local file name: separators, control characters and lone
 * surrogates become "_", a leading dot or an empty result becomes "_", and the UTF-8 length is cut
 * to kMaxFileNameBytes on code-point boundaries. safeTargetPath then joins that name onto a folder
 * through Paths::confine.
 */
#include "SafeFileName.h"

#include "Paths.h"

namespace platform {

namespace {

bool isUnsafe(char32_t c)
{
    // Below 0x20 and 0x7F are the C0 controls and DEL; 0x80-0x9F are the C1 controls.
    return c == u'/' || c == u'\\' || c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0);
}

// The longest prefix of `text` (whole code points) that fits in `bytes`.
QString leftBytes(const QString& text, int bytes)
{
    int used = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size();
        const char32_t c
            = pair ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1)) : text.at(end).unicode();
        // The UTF-8 byte count of the code point: U+00E9 takes 2, so leftBytes of two such
        // characters with 3 bytes stops after the first.
        const int length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + length > bytes)
            break;
        used += length;
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

} // namespace

QString safeFileName(const QString& remoteName)
{
    QString name;
    name.reserve(remoteName.size());
    for (qsizetype i = 0; i < remoteName.size(); ++i) {
        const QChar ch = remoteName.at(i);
        if (ch.isHighSurrogate() && i + 1 < remoteName.size() && remoteName.at(i + 1).isLowSurrogate()) {
            name += ch;
            name += remoteName.at(++i);
        } else if (ch.isSurrogate() || isUnsafe(ch.unicode())) {
            name += u'_'; // control characters and lone surrogates
        } else {
            name += ch;
        }
    }
    if (name.isEmpty() || name.startsWith(u'.'))
        name.replace(0, name.isEmpty() ? 0 : 1, u'_');
    if (name.toUtf8().size() <= kMaxFileNameBytes)
        return name;

    // Too long: keep a short extension whole and shorten the part before it.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    const int extensionBytes = int(extension.toUtf8().size());
    // An extension of up to 32 bytes survives whole: a 300-byte name ending ".pdf" keeps those 4
    // bytes and cuts the stem to 251, for 255 in all.
    if (!extension.isEmpty() && extensionBytes <= 32)
        return leftBytes(name.left(dot), kMaxFileNameBytes - extensionBytes) + extension;
    return leftBytes(name, kMaxFileNameBytes);
}

std::optional<QString> safeTargetPath(const QString& folder, const QString& remoteName)
{
    if (folder.isEmpty())
        return std::nullopt;
    return Paths::confine(folder, safeFileName(remoteName));
}

} // namespace platform
