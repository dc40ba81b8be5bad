/*
 * Reads and writes rich text with attachments in two shapes: flat data ("rtfd", version, entry
 * count, then length-prefixed name and contents blocks, the first entry being the RTF text) and a
 * package folder holding TXT.rtf beside one file per attachment. AttachmentNames gives each
 * distinct attachment one unique file name, used both inside the RTF by RTFWriter and as its entry
 * or file name, so the two agree. On reading, RTFReader gets a callback that answers an
 * attachment's bytes by name. writePackage writes a complete folder under a hidden temporary name,
 * syncs it, then swaps it with any existing package.
 */
#include "RTFD.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtEndian>

#include "foundation/DiskSync.h"
#include "foundation/FileManager.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"
#include "text/RTFReader.h"
#include "text/RTFWriter.h"
#include "text/TextCodecSupport.h"

namespace platform {

namespace {

enum RtfdErrorCode : int {
    NotRtfd = 1,
    NoText = 2,
    Truncated = 3,
    NoTextFile = 4,
    NoReadableTextFile = 5,
    NotAPackagePlace = 6,
    PackageNotWritten = 7,
    NotReplacedAside = 8,
    NotReplaced = 9,
};
QString errorDomainOf(RtfdErrorCode)
{
    return QStringLiteral("RTFD");
}
// Reserved in AttachmentNames by lower-case comparison; readFlat compares it exactly and takes it
// only as the first entry.
const QString textFileName = QStringLiteral("TXT.rtf");
// Written and skipped as exactly 4 bytes, without the terminating zero.
constexpr char flatMagic[] = "rtfd";
constexpr quint32 flatVersion = 1;

// Package file names for the attachments: their own name when it is safe,
// else a cleaned one; unique, never "TXT.rtf".
class AttachmentNames
{
public:
    // An attachment used by several runs gets one name; names follow first appearance. "txt.rtf"
    // is taken from the start, so no attachment gets it.
    explicit AttachmentNames(const AttributedString& text)
    {
        QSet<QString> used {textFileName.toLower()};
        for (const AttributedString::Run& run : text.runs()) {
            const TextAttachment* attachment = run.attributes.attachment.get();
            if (!attachment || m_names.contains(attachment))
                continue;
            QString name = cleanName(*attachment);
            const QString stem = Paths::deletingPathExtension(name);
            const QString extension = Paths::pathExtension(name);
            // Names are compared in lower case. Example: after "Photo.png", "photo.png" becomes
            // "photo 2.png", then "photo 3.png" if that too is taken.
            for (int number = 2; used.contains(name.toLower()); ++number)
                name = QStringLiteral("%1 %2").arg(stem).arg(number)
                    + (extension.isEmpty() ? QString() : QLatin1Char('.') + extension);
            used.insert(name.toLower());
            m_names.insert(attachment, name);
            m_order.append(attachment);
        }
    }

    // An attachment not collected here answers an empty name.
    QString nameOf(const TextAttachment& attachment) const { return m_names.value(&attachment); }
    const QList<const TextAttachment*>& attachments() const { return m_order; }

private:
    // Example: "..\\dir\\.hidden.png" becomes "hidden.png": backslashes become slashes, only the
    // last component stays, and leading dots go. A name failing the check becomes "Attachment",
    // which gets ".png" or ".jpg" from the contents when it has no extension.
    static QString cleanName(const TextAttachment& attachment)
    {
        QString name = attachment.fileName;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        name = name.section(QLatin1Char('/'), -1);
        name.remove(QChar(0));
        while (name.startsWith(QLatin1Char('.')))
            name.remove(0, 1);
        name = name.trimmed().left(200);
        if (!TextCodecSupport::isSafeAttachmentName(name))
            name = QStringLiteral("Attachment");
        if (Paths::pathExtension(name).isEmpty())
            name += attachment.isPNG() ? QStringLiteral(".png")
                : attachment.isJPEG()  ? QStringLiteral(".jpg")
                                       : QString();
        return name;
    }

    QHash<const TextAttachment*, QString> m_names;
    QList<const TextAttachment*> m_order;
};

QByteArray writeRTF(const AttributedString& text, const AttachmentNames& names)
{
    return RTFWriter::write(text, [&names](const TextAttachment& a) { return names.nameOf(a); });
}

void appendNumber(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// Fails without moving position when fewer than 4 bytes remain.
bool readNumber(const QByteArray& data, qsizetype& position, quint32& value)
{
    if (data.size() - position < 4)
        return false;
    value = qFromLittleEndian<quint32>(data.constData() + position);
    position += 4;
    return true;
}

bool readBlock(const QByteArray& data, qsizetype& position, QByteArray& block)
{
    quint32 length = 0;
    // The declared length is compared in 64 bits against the bytes left, so a length past the end
    // fails before anything is copied.
    if (!readNumber(data, position, length) || quint64(length) > quint64(data.size() - position))
        return false;
    block = data.mid(position, length);
    position += length;
    return true;
}

// Flat data of a layout we do not know: the text of the first RTF document in it.
std::optional<AttributedString> readEmbeddedRTF(
    const QByteArray& data, Error* error, AttributedString* readBeforeFault)
{
    // Layouts not recognised are read from the first "{\rtf" on; bytes before it are ignored.
    const qsizetype start = data.indexOf("{\\rtf");
    if (start < 0) {
        fail(error, NoText, QStringLiteral("The data holds no text."));
        return std::nullopt;
    }
    return RTFReader::read(data.mid(start), error, {}, readBeforeFault);
}

std::optional<QByteArray> readFileInside(const QString& folder, const QString& name, qint64 limit)
{
    if (!TextCodecSupport::isSafeAttachmentName(name))
        return std::nullopt;
    const QString path = Paths::join(folder, name);
    const QFileInfo info(path);
    // Symlinks, non-files and files over the limit are refused; at most `limit` bytes are read.
    if (info.isSymLink() || !info.isFile() || info.size() > limit)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(limit);
}

} // namespace

bool RTFD::isFlatRTFD(const QByteArray& data)
{
    return data.startsWith(flatMagic);
}

std::optional<AttributedString> RTFD::readFlat(
    const QByteArray& data, Error* error, AttributedString* readBeforeFault)
{
    if (!isFlatRTFD(data)) {
        fail(error, NotRtfd, QStringLiteral("The data is not RTFD."));
        return std::nullopt;
    }
    qsizetype position = 4;
    quint32 version = 0;
    quint32 count = 0;
    // A wrong version or an entry count of zero or over maximumEntries does not fail: the data is
    // read as embedded RTF.
    if (!readNumber(data, position, version) || version != flatVersion || !readNumber(data, position, count)
        || count == 0 || count > quint32(maximumEntries))
        return readEmbeddedRTF(data, error, readBeforeFault);

    QHash<QString, QByteArray> files;
    QByteArray rtf;
    for (quint32 i = 0; i < count; ++i) {
        QByteArray name;
        QByteArray contents;
        if (!readBlock(data, position, name) || !readBlock(data, position, contents)) {
            fail(error, Truncated, QStringLiteral("The RTFD data is truncated."));
            return std::nullopt;
        }
        const QString fileName = QString::fromUtf8(name);
        // Only the first entry can be the text. Of later entries with the same name, the first one
        // stays.
        if (i == 0 && fileName == textFileName)
            rtf = contents;
        else if (TextCodecSupport::isSafeAttachmentName(fileName) && !files.contains(fileName))
            files.insert(fileName, contents);
    }
    // Reached when the first entry was not the text file.
    if (rtf.isNull()) {
        fail(error, NoTextFile, QStringLiteral("The RTFD data has no text file."));
        return std::nullopt;
    }
    return RTFReader::read(
        rtf, error, [&files](const QString& name) { return files.value(name); }, readBeforeFault);
}

QByteArray RTFD::writeFlat(const AttributedString& text)
{
    const AttachmentNames names(text);
    QByteArray out(flatMagic, 4);
    appendNumber(out, flatVersion);
    // The count includes the text entry, which comes first, followed by the attachments in
    // first-appearance order.
    appendNumber(out, quint32(names.attachments().size() + 1));
    auto appendEntry = [&out](const QString& name, const QByteArray& contents) {
        const QByteArray encodedName = name.toUtf8();
        appendNumber(out, quint32(encodedName.size()));
        out += encodedName;
        appendNumber(out, quint32(contents.size()));
        out += contents;
    };
    appendEntry(textFileName, writeRTF(text, names));
    for (const TextAttachment* attachment : names.attachments())
        appendEntry(names.nameOf(*attachment), attachment->contents);
    return out;
}

std::optional<AttributedString> RTFD::readPackage(
    const QString& folderPath, Error* error, AttributedString* readBeforeFault)
{
    const auto rtf = readFileInside(folderPath, textFileName, maximumPackageBytes);
    if (!rtf) {
        fail(error, NoReadableTextFile, QStringLiteral("The package has no readable text file."));
        return std::nullopt;
    }
    // One budget covers the text and all attachments. Example: a 100-byte limit and a 30-byte text
    // leave 70; a 50-byte attachment leaves 20, and a 30-byte one then reads as empty.
    qint64 budget = maximumPackageBytes - rtf->size();
    QHash<QString, QByteArray> cache;
    return RTFReader::read(
        *rtf, error,
        [&](const QString& name) {
            // The cache makes a repeated reference read the file, and count against the budget,
            // only once.
            if (cache.contains(name))
                return cache.value(name);
            QByteArray contents
                = readFileInside(folderPath, name, qMax<qint64>(0, budget)).value_or(QByteArray());
            budget -= contents.size();
            cache.insert(name, contents);
            return contents;
        },
        readBeforeFault);
}

bool RTFD::writePackage(const AttributedString& text, const QString& folderPath, Error* error)
{
    // The path is made absolute and cleaned, so its last component is the package's own name.
    const QString targetPath = QDir::cleanPath(QFileInfo(folderPath).absoluteFilePath());
    const QString packageName = Paths::lastComponent(targetPath);
    if (!Paths::isSafeChildName(packageName) || packageName == QLatin1String("/"))
        return fail(error, NotAPackagePlace, QStringLiteral("%1 cannot be a package.").arg(folderPath));
    const QString parent = Paths::deletingLastComponent(targetPath);
    QString reason;
    if (!ReplacingFile::nameFits(targetPath, &reason))
        return fail(error, NotAPackagePlace, reason);
    // Written whole and synced under the one hidden temporary name (which
    // the folder sweep removes after a kill), then swapped in.
    QString staging;
    // mkdir fails on an existing name, so success means the folder was made by this call; EEXIST
    // retries with another name, and any other error stops at once.
    for (int attempt = 0; attempt < 100 && staging.isEmpty(); ++attempt) {
        const QString candidate = HiddenTemporary::pathBeside(targetPath, QStringLiteral("new"));
        if (::mkdir(Paths::encodeName(candidate).constData(), 0777) == 0)
            staging = candidate;
        else if (errno != EEXIST)
            break;
    }
    if (staging.isEmpty())
        return fail(error, NotAPackagePlace, QStringLiteral("Cannot write in %1.").arg(parent));
    // On every early return, the guard removes whatever lies at `path`; later steps redirect or
    // clear it.
    struct Staged
    {
        QString path;
        ~Staged()
        {
            if (!path.isEmpty())
                FileManager::removeItem(path);
        }
    } staged {staging};

    const AttachmentNames names(text);
    auto writeFile = [&](const QString& name, const QByteArray& contents) {
        ReplacingFile file(Paths::join(staging, name));
        return file.open() && file.write(contents.constData(), size_t(contents.size())) && file.commit();
    };
    bool written = writeFile(textFileName, writeRTF(text, names));
    for (const TextAttachment* attachment : names.attachments())
        written = written && writeFile(names.nameOf(*attachment), attachment->contents);
    if (!written)
        return fail(error, PackageNotWritten, QStringLiteral("Cannot write the package %1.").arg(folderPath));

    // One step: the new package takes the name and the old one the hidden
    // name, which is then removed; a kill leaves either whole, and the
    // hidden one is swept.
    const QByteArray target = Paths::encodeName(targetPath);
    const QByteArray from = Paths::encodeName(staging);
    struct stat existing;
    // lstat does not follow a symlink, so a link at the target counts as something to replace.
    const bool replacing = ::lstat(target.constData(), &existing) == 0;
    // After the exchange, the staging name holds the old package, which the guard removes on
    // return.
    if (replacing
        && ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) != 0) {
        // Only a file system that cannot exchange falls back to two renames; any other error
        // fails.
        if (errno != EINVAL && errno != ENOSYS)
            return fail(error, NotReplacedAside, QStringLiteral("Cannot replace %1.").arg(folderPath));
        // A file system that cannot exchange: the old package is kept aside
        // as an "original", which the sweep gives back should the second
        // rename never come.
        const QString aside = HiddenTemporary::pathBeside(targetPath, QStringLiteral("original"));
        if (std::rename(target.constData(), Paths::encodeName(aside).constData()) != 0)
            return fail(error, NotReplacedAside, QStringLiteral("Cannot replace %1.").arg(folderPath));
        if (std::rename(from.constData(), target.constData()) != 0) {
            // When the second rename fails, the old package is put back under its name.
            std::rename(Paths::encodeName(aside).constData(), target.constData());
            return fail(error, NotReplaced, QStringLiteral("Cannot replace %1.").arg(folderPath));
        }
        // The staging name was renamed away, so the guard now removes the old package set aside.
        staged.path = aside;
    } else if (!replacing && std::rename(from.constData(), target.constData()) != 0) {
        return fail(error, NotReplaced, QStringLiteral("Cannot replace %1.").arg(folderPath));
    } else if (!replacing) {
        // The staging folder now is the package, so nothing remains for the guard to remove.
        staged.path.clear();
    }
    // The old package goes with the hidden name (symlinks in it are
    // unlinked, never followed).
    if (!DiskSync::syncFolder(parent, &reason))
        return fail(error, NotReplaced,
            QStringLiteral("%1 has its new contents, but its folder could not be written to the disk: %2")
                .arg(folderPath, reason));
    return true;
}

std::optional<AttributedString> RTFD::readData(
    const QByteArray& data, Error* error, AttributedString* readBeforeFault)
{
    if (isFlatRTFD(data))
        return readFlat(data, error, readBeforeFault);
    // Data without the flat prefix is read as plain RTF, with no attachment lookup.
    return RTFReader::read(data, error, {}, readBeforeFault);
}

} // namespace platform
