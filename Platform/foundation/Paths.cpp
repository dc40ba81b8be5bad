/*
 * Converts between file-system name bytes and text, and does path arithmetic on that text with "/"
 * as the only separator. decodeName keeps valid UTF-8 as characters and turns every other byte b
 * into the lone surrogate U+DC00 + b; encodeName reverses this, so canonicalPath and confine can
 * pass any decoded name back to realpath and lstat unchanged. confine first checks the relative
 * text, then resolves the root and walks the parts one by one with lstat. It follows a symlink
 * only when its canonical target stays inside the canonical root. join, lastComponent and the
 * extension helpers work on text alone.
 */
#include "Paths.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include "foundation/TextDecoding.h"

namespace platform::Paths {

namespace {
const QChar kSeparator = QLatin1Char('/');

// Drops trailing separators, keeping "/" for the root.
QString withoutTrailingSeparators(const QString& path)
{
    qsizetype end = path.size();
    // Stopping at end > 1 keeps the root: "///" shrinks to "/" and never to "".
    while (end > 1 && path.at(end - 1) == kSeparator)
        --end;
    return path.left(end);
}

// Start of the last component's extension (the index after its "."), or -1.
qsizetype extensionStart(const QString& path)
{
    const QString last = lastComponent(path);
    // ".." has a "." after index 0, so it would otherwise get an empty extension.
    if (last == QLatin1String("..") || last == QLatin1String("/"))
        return -1;
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A dot at index 0 marks a hidden name, and -1 means no dot at all; neither has an extension.
    if (dot <= 0)
        return -1;
    // The index is into the trimmed path. For "/a/b.txt/", the trimmed size is 8, "b.txt" has size
    // 5 and dot is 1, so 8 - 5 + 1 + 1 = 5 and mid(5) is "txt".
    return withoutTrailingSeparators(path).size() - last.size() + dot + 1;
}
} // namespace

namespace {
// The length of the valid UTF-8 sequence at `i`, or 0.
qsizetype validSequenceAt(QByteArrayView bytes, qsizetype i, char32_t* codePoint)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(i);
    qsizetype length = 0;
    char32_t value = 0;
    // 0xC0, 0xC1 and 0xF5 and above can never lead a valid sequence. They fall to the final else
    // and become escapes.
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid, so each of its bytes gets escaped.
    if (i + length > bytes.size())
        return 0;
    for (qsizetype k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not valid.
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF))
        || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

bool isEscapedByte(QStringView text, qsizetype i)
{
    const char16_t c = text[i].unicode();
    // Only 0x80-0xFF can be escaped, because lower bytes always decode as ASCII. A low surrogate
    // right after a high one is half of a real pair, not an escape.
    return c >= 0xDC80 && c <= 0xDCFF && (i == 0 || !text[i - 1].isHighSurrogate());
}
} // namespace

QString decodeName(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t codePoint = 0;
        const qsizetype length = validSequenceAt(bytes, i, &codePoint);
        if (length == 0) {
            // The lead byte is at least 0x80 here, so the escape always falls in the range
            // isEscapedByte accepts.
            text.append(QChar(char16_t(0xDC00 + static_cast<unsigned char>(bytes[i]))));
            ++i;
            continue;
        }
        // Code points above the BMP need a surrogate pair in UTF-16.
        if (codePoint >= 0x10000) {
            text.append(QChar::highSurrogate(codePoint));
            text.append(QChar::lowSurrogate(codePoint));
        } else {
            text.append(QChar(char16_t(codePoint)));
        }
        i += length;
    }
    return text;
}

QByteArray encodeName(const QString& path)
{
    if (!hasUndecodableBytes(path))
        return QFile::encodeName(path);
    QByteArray bytes;
    bytes.reserve(path.size() * 3);
    qsizetype run = 0; // start of the text not yet encoded
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isEscapedByte(path, i))
            continue;
        // The run of ordinary text before the escape is flushed as UTF-8, and then the raw byte
        // itself is written.
        bytes += QStringView(path).mid(run, i - run).toUtf8();
        bytes += char(path[i].unicode() - 0xDC00);
        run = i + 1;
    }
    bytes += QStringView(path).mid(run).toUtf8();
    return bytes;
}

bool hasUndecodableBytes(const QString& path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isEscapedByte(path, i))
            return true;
    }
    return false;
}

QString displayName(const QString& name)
{
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // The test reads the unchanged `name`, so replacing shown[i] cannot change how the next
        // unit is judged.
        if (isEscapedByte(name, i))
            shown[i] = QChar::ReplacementCharacter;
    }
    return shown;
}

std::optional<QString> canonicalPath(const QString& path)
{
    // A NUL would cut short the C string given to realpath and name some other path.
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    // With a null buffer, realpath allocates the result, which is freed after decoding.
    char* resolved = realpath(encodeName(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    QString result = decodeName(resolved);
    std::free(resolved);
    return result;
}

bool isInside(const QString& path, const QString& folder)
{
    if (path == folder)
        return true;
    if (folder == QLatin1String("/"))
        return path.startsWith(kSeparator);
    // The next character must be a separator, so "/ab" is not inside "/a".
    return path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == kSeparator;
}

std::optional<QString> confine(
    const QString& root, const QString& untrusted, bool percentDecoded, Backslash backslash)
{
    if (root.isEmpty() || !root.startsWith(kSeparator))
        return std::nullopt;
    QString text = untrusted;
    if (percentDecoded) {
        auto decoded = TextDecoding::decodeUtf8Strict(QByteArray::fromPercentEncoding(untrusted.toUtf8()));
        if (!decoded)
            return std::nullopt;
        text = *decoded;
    }
    if (text.contains(QChar(0)))
        return std::nullopt;
    if (backslash == Backslash::Separator)
        text.replace(QLatin1Char('\\'), kSeparator);
    if (text.startsWith(kSeparator))
        return std::nullopt;
    // Only one trailing separator is dropped. "a//" keeps "a/", which splits into an empty part
    // and is refused.
    if (text.endsWith(kSeparator))
        text.chop(1);
    // Splitting "" would give one empty part; with no parts, the answer is the root itself.
    const QStringList parts = text.isEmpty() ? QStringList() : text.split(kSeparator);
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
    }

    const auto canonicalRoot = canonicalPath(root);
    if (!canonicalRoot)
        return std::nullopt;
    QString current = *canonicalRoot;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString next = join(current, parts.at(i));
        struct stat st = {};
        // lstat does not follow a link, so a symlink is noticed at the very component that is one.
        if (lstat(encodeName(next).constData(), &st) != 0) {
            // Errors other than ENOENT, such as EACCES or ENOTDIR, refuse the path instead of
            // guessing.
            if (errno != ENOENT)
                return std::nullopt;
            // Nothing exists from here on, so no symlink can be on the rest.
            current = next;
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                current = join(current, parts.at(j));
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            // A dangling link fails here too: writing through it could create
            // a file anywhere.
            const auto target = canonicalPath(next);
            if (!target || !isInside(*target, *canonicalRoot))
                return std::nullopt;
            // The walk carries on from the resolved target, so later parts are checked where they
            // really are.
            current = *target;
        } else {
            current = next;
        }
    }

    // Answer in the caller's spelling of the root where it names the same folder.
    const QString spelledRoot = QDir::cleanPath(root);
    // If cleaning the caller's root leads to a different folder, the answer uses the canonical
    // path. A "/" root also gives the canonical path, since swapping prefixes would change
    // nothing.
    if (*canonicalRoot == QLatin1String("/")
        || (spelledRoot != root && canonicalPath(spelledRoot) != canonicalRoot))
        return current;
    // current always begins with the canonical root, so this swaps that prefix for the cleaned
    // spelling.
    return spelledRoot + current.mid(canonicalRoot->size());
}

bool isSafeChildName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(kSeparator) && !name.contains(QChar(0));
}

QString join(const QString& folder, const QString& component)
{
    if (folder.isEmpty())
        return QString();
    if (!component.isEmpty() && !component.contains(kSeparator) && !folder.endsWith(kSeparator))
        return folder + kSeparator + component; // the common case, without copying twice
    QString tail;
    tail.reserve(component.size());
    for (QChar c : component) {
        // Leading and repeated separators in the component are skipped. "Documents/" becomes
        // "Documents/" here, and then the chop below makes it "Documents".
        if (c == kSeparator && (tail.isEmpty() || tail.endsWith(kSeparator)))
            continue;
        tail.append(c);
    }
    if (tail.endsWith(kSeparator))
        tail.chop(1);
    const QString base = withoutTrailingSeparators(folder);
    if (tail.isEmpty())
        return base;
    // The root already ends in "/", so adding another would give "//x".
    if (base == QLatin1String("/"))
        return base + tail;
    return base + kSeparator + tail;
}

QString lastComponent(const QString& path)
{
    const QString trimmed = withoutTrailingSeparators(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    // With no separator, lastIndexOf gives -1, so mid(0) returns the whole text.
    return trimmed.mid(trimmed.lastIndexOf(kSeparator) + 1);
}

QString deletingLastComponent(const QString& path)
{
    const QString trimmed = withoutTrailingSeparators(path);
    if (trimmed == QLatin1String("/"))
        return trimmed;
    const qsizetype slash = trimmed.lastIndexOf(kSeparator);
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    // The parent may itself end in separators: "/a//b" cut at index 3 gives "/a/", which trims to
    // "/a".
    return withoutTrailingSeparators(trimmed.left(slash));
}

QString pathExtension(const QString& path)
{
    const qsizetype start = extensionStart(path);
    return start < 0 ? QString() : withoutTrailingSeparators(path).mid(start);
}

QString deletingPathExtension(const QString& path)
{
    const QString trimmed = withoutTrailingSeparators(path);
    const qsizetype start = extensionStart(path);
    // start - 1 is the dot, so it goes too: "a." gives "a".
    return start < 0 ? trimmed : trimmed.left(start - 1);
}

} // namespace platform::Paths
