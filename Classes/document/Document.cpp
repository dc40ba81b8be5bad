/*
 * Holds a document's contents either in memory or, when its contents are InFile, in a file on disk
 * until bytes are set. One mutex guards the bytes, the flag saying they were set, the path of a
 * file taken from another document and the new-document flag. Reading an InFile document only
 * checks that the file opens. Saving copies the contents file to the target in 1 MiB pieces. The
 * static companion helpers build hidden sibling names from a format in which "%@" stands for the
 * document's name.
 */
#include "Document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "foundation/DispatchQueue.h"
#include "foundation/Error.h"
#include "foundation/ReplacingFile.h"
#include "foundation/WholeWrite.h"

std::shared_ptr<Document> Document::makeDocumentOfSameClass(const QUrl& url) const
{
    // The new document keeps how contents are stored, but none of the contents.
    return std::make_shared<Document>(url, m_contents);
}

Document::Document(const QUrl& fileUrl, Contents contents)
    : PlatformDocument(fileUrl)
    , m_contents(contents)
{
}

QByteArray Document::data() const
{
    // Contents left in the file are read again on each call; a file that won't open answers an
    // empty array, the same as an empty file.
    if (contentsInFile()) {
        QFile file(contentsFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    std::lock_guard lock(m_dataMutex);
    return m_data;
}

void Document::setData(const QByteArray& data)
{
    std::lock_guard lock(m_dataMutex);
    m_data = data;
    // Once bytes are set, they stand for the contents from then on, even for an InFile document.
    m_dataSet = true;
}

void Document::takeContentsOf(const Document& other)
{
    // When both documents leave their contents in a file, only the other's path is taken, so
    // nothing is read now; a later save copies from that file. Otherwise the bytes are read, from
    // the other's file when needed, and set here.
    if (m_contents == Contents::InFile && other.contentsInFile()) {
        const QString path = other.contentsFilePath();
        std::lock_guard lock(m_dataMutex);
        m_data.clear();
        m_dataSet = false;
        m_contentsFile = path;
        return;
    }
    setData(other.data());
}

bool Document::contentsInFile() const
{
    std::lock_guard lock(m_dataMutex);
    return m_contents == Contents::InFile && !m_dataSet;
}

QString Document::contentsFilePath() const
{
    {
        std::lock_guard lock(m_dataMutex);
        // A path taken from another document is used instead of this document's own file until a
        // save or a read clears it.
        if (!m_contentsFile.isEmpty())
            return m_contentsFile;
    }
    return filePath();
}

bool Document::isNewDocument() const
{
    std::lock_guard lock(m_dataMutex);
    return m_isNewDocument;
}

void Document::setIsNewDocument(bool isNew)
{
    std::lock_guard lock(m_dataMutex);
    m_isNewDocument = isNew;
}

bool Document::open(platform::Error* error)
{
    // The document counts as not new from here on, even when the open fails.
    setIsNewDocument(false);
    return PlatformDocument::open(error);
}

bool Document::save(const QUrl& url, SaveOperation operation, platform::Error* error)
{
    if (!PlatformDocument::save(url, operation, error))
        return false;
    // The file saved to holds the contents now.
    std::lock_guard lock(m_dataMutex);
    m_contentsFile.clear();
    return true;
}

platform::DispatchQueue& Document::documentQueue()
{
    static platform::DispatchQueue queue(QStringLiteral("iCloud queue"));
    return queue;
}

void Document::closeOnDocumentQueue(CompletionHandler handler)
{
    platform::DispatchQueue& queue = documentQueue();
    // The queued work keeps the document alive until it has run; a document
    // not held by a shared_ptr can only be closed in place.
    std::shared_ptr<PlatformDocument> self = weak_from_this().lock();
    // When already running on the queue, or when no shared_ptr owns the document, the close
    // happens at once and the handler runs on the calling thread.
    if (queue.isCurrent() || !self) {
        const bool ok = close();
        if (handler)
            handler(ok);
        return;
    }
    // The captured shared_ptr keeps the document alive until the queued close has run; the handler
    // runs on the queue.
    queue.async([self, handler = std::move(handler)] {
        const bool ok = self->close();
        if (handler)
            handler(ok);
    });
}

bool Document::loadFromContents(const QByteArray& contents, const QString&, platform::Error*)
{
    setData(contents);
    return true;
}

std::optional<QByteArray> Document::contentsForType(const QString&, platform::Error*)
{
    // Contents left in the file are copied by writeContents, never read whole.
    if (contentsInFile())
        return QByteArray();
    return data();
}

bool Document::readFromURL(const QUrl& url, platform::Error* error)
{
    // In-memory documents read through the base class; only InFile documents skip loading the
    // bytes.
    if (m_contents == Contents::InMemory)
        return PlatformDocument::readFromURL(url, error);
    const QString path = url.toLocalFile();
    QFile file(path);
    // A missing path, or one naming a folder, fails with NoSuchFile before any open is tried.
    if (!QFileInfo(path).isFile())
        return platform::fail(error, NoSuchFile, QStringLiteral("The file “%1” doesn’t exist.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return platform::fail(error, ReadFailed,
            QStringLiteral("The file “%1” couldn’t be opened: %2").arg(path, file.errorString()));
    // The contents stay in the file; bytes set earlier no longer stand for it.
    std::lock_guard lock(m_dataMutex);
    m_data.clear();
    m_dataSet = false;
    m_contentsFile.clear();
    return true;
}

bool Document::writeContents(const QByteArray& contents, const QUrl& url, platform::Error* error)
{
    if (!contentsInFile())
        return PlatformDocument::writeContents(contents, url, error);
    const QString source = contentsFilePath();
    const QString target = url.toLocalFile();
    // When the target is the contents file itself, there is nothing to copy.
    if (QFileInfo(source) == QFileInfo(target))
        return true; // the file already holds the contents
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return platform::fail(error, WriteFailed,
            QStringLiteral("The file “%1” couldn’t be saved: %2").arg(target, in.errorString()));
    platform::ReplacingFile out(target);
    if (!startSave(out, target, error))
        return false;
    // Copying in 1 MiB pieces keeps no more than one piece of a large file in memory.
    constexpr qint64 kPiece = 1 << 20;
    QByteArray piece;
    QString reason;
    // The loop ends on an empty read, at the end of the file or on a read error, or when a write
    // fails and sets the reason.
    while (!(piece = in.read(kPiece)).isEmpty()) {
        if (!platform::writeWhole(out.device(), piece, &reason))
            break;
    }
    // A read error is told apart from the end of the file by the device's error, so a copy cut
    // short is not reported as complete.
    if (reason.isEmpty() && in.error() != QFileDevice::NoError)
        reason = in.errorString();
    return finishSave(out, target, reason, error);
}

QString Document::companionPath(const QString& documentPath, const QString& format, bool keepExtension)
{
    const QFileInfo info(documentPath);
    // With the extension kept, "Notes.txt" gives ".Notes.txt.thumbnail"; without it,
    // completeBaseName gives "Notes", so the plain-text companion is ".Notes.txt".
    const QString name = keepExtension ? info.fileName() : info.completeBaseName();
    QString companion = format;
    companion.replace(QLatin1String("%@"), name);
    return QDir(info.path()).filePath(companion);
}

namespace {
const QString kThumbnailFormat = QStringLiteral(".%@.thumbnail");
} // namespace

QString Document::thumbnailCompanionPath(const QString& documentPath)
{
    return companionPath(documentPath, kThumbnailFormat, true);
}

QString Document::thumbnailCompanionName(const QString& fileName)
{
    // Answers only the name, for lookups inside a folder already open.
    return QString(kThumbnailFormat).replace(QLatin1String("%@"), fileName);
}

QString Document::thumbnailOwnerName(QStringView companionName)
{
    // With prefix "." and suffix ".thumbnail", ".Notes.txt.thumbnail" gives "Notes.txt".
    // ".thumbnail" and "..thumbnail" are no longer than prefix plus suffix, so they give an empty
    // name.
    const qsizetype marker = kThumbnailFormat.indexOf(QLatin1String("%@"));
    const QStringView prefix = QStringView(kThumbnailFormat).left(marker);
    const QStringView suffix = QStringView(kThumbnailFormat).mid(marker + 2);
    if (companionName.size() <= prefix.size() + suffix.size() || !companionName.startsWith(prefix)
        || !companionName.endsWith(suffix))
        return {};
    return companionName.mid(prefix.size(), companionName.size() - prefix.size() - suffix.size()).toString();
}

QString Document::plainTextCompanionPath(const QString& documentPath)
{
    return companionPath(documentPath, QStringLiteral(".%@.txt"), false);
}

QString Document::metadataCompanionPath(const QString& documentPath)
{
    return companionPath(documentPath, QStringLiteral(".%@.metadata"), true);
}

QStringList Document::companionPaths(const QString& documentPath)
{
    // In the order thumbnail, metadata, plain text.
    return {thumbnailCompanionPath(documentPath), metadataCompanionPath(documentPath),
        plainTextCompanionPath(documentPath)};
}

bool Document::isCompanionName(QStringView name)
{
    // ".a.txt" counts, since it is longer than 5 and its second character is no dot; ".txt" and
    // "..x.txt" don't. Any hidden name ending in ".txt" counts, whatever document it goes with.
    for (const QLatin1String suffix :
        {QLatin1String(".thumbnail"), QLatin1String(".metadata"), QLatin1String(".txt")}) {
        // "." + a document's name (never hidden itself) + the suffix.
        if (name.size() > suffix.size() + 1 && name.startsWith(QLatin1Char('.'))
            && name.at(1) != QLatin1Char('.') && name.endsWith(suffix))
            return true;
    }
    return false;
}

QStringList Document::ownCompanionPaths() const
{
    const QString path = filePath();
    // Only the thumbnail and metadata companions; the plain-text companion is left out.
    return {thumbnailCompanionPath(path), metadataCompanionPath(path)};
}
