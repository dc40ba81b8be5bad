/*
 * Builds and stores download records. The constructors take a name from the address or from the
 * caller, pass it through safeFilename, make it free in the Downloads folder and derive the
 * destination URL from it. encode and decode map the fields to a QVariantMap under fixed keys,
 * tagged with a class marker. encodeList and decodeList wrap those maps in a keyed archive under
 * "items"; decoding a list succeeds whole or not at all.
 */
#include "DownloadItem.h"

#include <QUrl>
#include <QVariantList>

#include "VideoPage.h"
#include "core/Directory.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchive.h"
#include "foundation/Paths.h"
#include "foundation/TextDecoding.h"

namespace {

const QString kClass = QStringLiteral("DownloadItem");
const QString kClassKey = QStringLiteral("$class");
const QString kItemsKey = QStringLiteral("items");
const QString kFilename = QStringLiteral("filename");
const QString kSource = QStringLiteral("sourceUrlString");
const QString kDestination = QStringLiteral("destinationUrlString");
const QString kStatus = QStringLiteral("downloadItemStatus");
const QString kBytesDownloaded = QStringLiteral("bytesDownloaded");
const QString kBytesTotal = QStringLiteral("bytesTotal");
const QString kResumeData = QStringLiteral("resumeData");
const QString kErrorMessage = QStringLiteral("errorMessage");
const QString kFailedForSpace = QStringLiteral("failedForSpace");
// Counted in UTF-8 bytes, not characters: a name of 100 three-byte characters is 300 bytes and
// gets cut.
constexpr qsizetype kMaxNameBytes = 255;

bool isForbiddenInName(QChar c)
{
    // Path separators and control characters, DEL included. Everything else, spaces and non-ASCII
    // letters among them, is kept.
    return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// The longest prefix of `text` whose UTF-8 form fits in `bytes`, never
// cutting a surrogate pair.
QString utf8Prefix(const QString& text, qsizetype bytes)
{
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A high surrogate is measured together with its partner as one four-byte unit; a lone one
        // at the end counts alone. For example, with 5 bytes and "ab" followed by an emoji, a and
        // b use 2 bytes, the pair needs 4, so "ab" is returned.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype size = text.mid(i, length).toUtf8().size();
        if (used + size > bytes)
            break;
        used += size;
        i += length;
    }
    return text.left(i);
}

} // namespace

DownloadItem::DownloadItem(const QString& sourceUrlString)
    : DownloadItem(sourceUrlString, filenameForSourceUrlString(sourceUrlString))
{
}

DownloadItem::DownloadItem(const QString& sourceUrlString, const QString& fileName)
    : m_sourceUrlString(sourceUrlString)
{
    const QString folder = Directory::downloadsDirectory();
    // The folder is created first so that uniqueFilenameInFolder sees what it really holds.
    platform::FileManager::createDirectory(folder, true);
    QString name = safeFilename(fileName);
    // A proposed name that safeFilename rejects ("", "." or "..") falls back to the name taken
    // from the address.
    if (name.isEmpty())
        name = filenameForSourceUrlString(sourceUrlString);
    m_filename = uniqueFilenameInFolder(folder, name);
    m_destinationUrlString
        = QUrl::fromLocalFile(platform::Paths::join(folder, m_filename)).toString(QUrl::FullyEncoded);
}

QString DownloadItem::filenameForSourceUrlString(const QString& sourceUrlString)
{
    QString trimmed = sourceUrlString;
    // Trailing slashes are dropped only to find the last component. Further down, the untrimmed
    // address is tested for a trailing slash.
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString component = trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = component.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? component.mid(dot + 1) : QString();
    // Only the start of the extension is tested, so ".../clip.mp4?x=1", whose extension reads
    // "mp4?x=1", also gives Video.mp4.
    if (extension.startsWith(QLatin1String("mp4")))
        return QStringLiteral("Video.mp4");
    // An address ending in "/" never gives its component as the name: ".../docs.v2/" falls through
    // to "WebPage.htm" or "Video.mp4" below.
    if (!extension.isEmpty() && !sourceUrlString.endsWith(QLatin1Char('/'))) {
        const std::optional<QString> decoded
            = platform::TextDecoding::decodeUtf8Strict(QByteArray::fromPercentEncoding(component.toUtf8()));
        const QString name = safeFilename(decoded ? *decoded : component);
        if (!name.isEmpty())
            return name;
    }
    return VideoPage::isWatchPage(sourceUrlString) ? QStringLiteral("Video.mp4")
                                                   : QStringLiteral("WebPage.htm");
}

QString DownloadItem::safeFilename(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    QString safe = name;
    for (QChar& c : safe) {
        if (isForbiddenInName(c))
            c = QLatin1Char('_');
    }
    // For example, ".profile" becomes "_profile". The leading-dot check runs after "." and ".."
    // were already refused.
    if (safe.startsWith(QLatin1Char('.')))
        safe[0] = QLatin1Char('_');
    if (safe.toUtf8().size() <= kMaxNameBytes)
        return safe;
    const qsizetype dot = safe.lastIndexOf(QLatin1Char('.'));
    // A leading dot is already gone, so dot > 0 means a real extension. With no dot, left(-1)
    // below is the whole name and the extension is empty.
    const QString extension = dot > 0 ? safe.mid(dot) : QString();
    const qsizetype extensionBytes = extension.toUtf8().size();
    // An extension of 127 bytes or more is not kept apart; the whole name is cut to 255 bytes
    // instead.
    if (extensionBytes >= kMaxNameBytes / 2)
        return utf8Prefix(safe, kMaxNameBytes);
    // For example, a 300-byte "x…x.mp4" keeps ".mp4" (4 bytes) and cuts the stem to 251 bytes.
    return utf8Prefix(safe.left(dot), kMaxNameBytes - extensionBytes) + extension;
}

QString DownloadItem::uniqueFilenameInFolder(const QString& folder, const QString& name)
{
    // The free path is worked out on a full path; only its last component is kept as the name.
    return platform::Paths::lastComponent(Directory::uniqueFilePathLike(platform::Paths::join(folder, name)));
}

QVariantMap DownloadItem::encode() const
{
    QVariantMap record;
    // The class marker lets decode refuse maps that are not download records.
    record.insert(kClassKey, kClass);
    record.insert(kFilename, m_filename);
    record.insert(kSource, m_sourceUrlString);
    record.insert(kDestination, m_destinationUrlString);
    record.insert(kStatus, m_status);
    record.insert(kBytesDownloaded, m_bytesDownloaded);
    record.insert(kBytesTotal, m_bytesTotal);
    // Empty resume data, a null error and a false space flag are left out. decode reads each
    // missing key back as that same default.
    if (!m_resumeData.isEmpty())
        record.insert(kResumeData, m_resumeData);
    if (!m_errorMessage.isNull())
        record.insert(kErrorMessage, m_errorMessage);
    if (m_failedForSpace)
        record.insert(kFailedForSpace, true);
    return record;
}

std::optional<DownloadItem> DownloadItem::decode(const QVariantMap& record)
{
    if (record.value(kClassKey).toString() != kClass)
        return std::nullopt;
    DownloadItem item;
    item.m_filename = record.value(kFilename).toString();
    item.m_sourceUrlString = record.value(kSource).toString();
    item.m_destinationUrlString = record.value(kDestination).toString();
    item.m_status = record.value(kStatus).toInt();
    item.m_bytesDownloaded = record.value(kBytesDownloaded).toLongLong();
    item.m_bytesTotal = record.value(kBytesTotal).toLongLong();
    item.m_resumeData = record.value(kResumeData).toByteArray();
    item.m_errorMessage = record.value(kErrorMessage).toString();
    item.m_failedForSpace = record.value(kFailedForSpace).toBool();
    // A stored status outside New to Failed, for example 7, is read as Failed.
    if (item.m_status < New || item.m_status > Failed)
        item.m_status = Failed;
    return item;
}

QByteArray DownloadItem::encodeList(const QList<DownloadItem>& items)
{
    QVariantList list;
    list.reserve(items.size());
    for (const DownloadItem& item : items)
        list.append(item.encode());
    QVariantMap root;
    root.insert(kItemsKey, list);
    return platform::KeyedArchive::archive(root);
}

std::optional<QList<DownloadItem>> DownloadItem::decodeList(const QByteArray& data)
{
    const std::optional<QVariantMap> root = platform::KeyedArchive::unarchive(data);
    // The root must hold a list under "items". Any entry that is not a map, or lacks the class
    // marker, makes the whole result nullopt rather than a shorter list.
    if (!root || root->value(kItemsKey).typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<DownloadItem> items;
    const QVariantList list = root->value(kItemsKey).toList();
    for (const QVariant& value : list) {
        if (value.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        std::optional<DownloadItem> item = decode(value.toMap());
        if (!item)
            return std::nullopt;
        items.append(*item);
    }
    return items;
}
