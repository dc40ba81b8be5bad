#include "TextDocument.h"

#include <limits>
#include <utility>

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include "DocumentKinds.h"
#include "foundation/Log.h"
#include "foundation/MemoryPolicy.h"
#include "foundation/Paths.h"
#include "foundation/PlainTextCodec.h"
#include "foundation/ReplacingFile.h"
#include "foundation/WholeWrite.h"
#include "text/AttributedStringArchive.h"
#include "text/RTFD.h"
#include "text/RTFReader.h"
#include "text/RTFWriter.h"

namespace {
// A text's own failures, told in the document's domain.
enum TextErrorCode : int { kNoRichText = 1, kTooLarge = 2 };
QString errorDomainOf(TextErrorCode)
{
    return platform::PlatformDocument::errorDomain();
}
// The memory an open text takes per byte of its file. Plain text: the
// bytes, their UTF-16 copy and the editor's lines (the text benchmark's
// bound). Rich text: its runs, the editor's document and its layout, which
// measured 5 times the file for unformatted text, 21 for formatted
// sentences, 34 for a run every few characters and 46 for a formatted
// character per paragraph (edit-text's peak resident memory, 1 to 4 MB
// files).
constexpr qint64 kMemoryPerFileByte = 4;
constexpr qint64 kRichMemoryPerFileByte = 48;

// The longest file a text may be opened from here and now.
qint64 largestText(bool rich = false)
{
    return platform::MemoryPolicy::memoryForOneFile() / (rich ? kRichMemoryPerFileByte : kMemoryPerFileByte);
}
// A plain text longer than this is read in two steps when its beginning is
// asked for; the beginning is this many bytes.
constexpr qint64 kReadWholeAtOnce = 1 << 20;
constexpr qsizetype kFirstPartBytes = 64 << 10;
constexpr qsizetype kToTheEnd = std::numeric_limits<qsizetype>::max();

// Reads on until the file ends or `bytes` holds `limit` of them; false on a
// read error. A file's size is read at once (the bytes were reserved for
// it), a pipe's bytes a megabyte at a time.
bool readOn(QFile& file, QByteArray& bytes, qsizetype limit)
{
    constexpr qsizetype kPipeRead = 1 << 20;
    while (bytes.size() < limit) {
        if (!file.isSequential() && file.atEnd())
            return true;
        const qsizetype had = bytes.size();
        const qsizetype left = file.isSequential() ? kPipeRead : qMax<qsizetype>(file.size() - had, 1);
        const qsizetype want = qMin(limit - had, left);
        bytes.resize(had + want);
        const qint64 got = file.read(bytes.data() + had, want);
        bytes.resize(had + qMax<qint64>(got, 0));
        if (got <= 0)
            return file.error() == QFileDevice::NoError;
    }
    return true;
}
} // namespace

TextDocument::LineEnding TextDocument::takeLineEndings(QString& text)
{
    // Counted in one pass: "\r\n" is one ending, a "\r" or "\n" alone another.
    qsizetype crlf = 0;
    qsizetype cr = 0;
    qsizetype lf = 0;
    const qsizetype size = text.size();
    const QChar* chars = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        if (chars[i] == QLatin1Char('\n')) {
            ++lf;
        } else if (chars[i] == QLatin1Char('\r')) {
            if (i + 1 < size && chars[i + 1] == QLatin1Char('\n')) {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        }
    }
    if (crlf == 0 && cr == 0)
        return LineEnding::Lf;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (crlf >= cr && crlf >= lf)
        return LineEnding::CrLf;
    return cr > lf ? LineEnding::Cr : LineEnding::Lf;
}

QString TextDocument::withLineEndings(const QString& text, LineEnding ending)
{
    switch (ending) {
    case LineEnding::CrLf:
        return QString(text).replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    case LineEnding::Cr:
        return QString(text).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    case LineEnding::Lf:
        break;
    }
    return text;
}

bool TextDocument::isUnicode(platform::PlainTextCodec::Encoding encoding)
{
    using platform::PlainTextCodec::Encoding;
    // The code pages fall back to UTF-8 for the whole text when a character
    // has no byte: they are never written piece by piece.
    return encoding != Encoding::Cp1252 && encoding != Encoding::Charset;
}

bool TextDocument::writeInPieces(QFileDevice& file, const platform::PlainTextBuffer& text,
    const platform::PlainTextCodec::Form& form, LineEnding ending, QString* reason)
{
    // A piece of a text is written as the whole would be (a Unicode form
    // writes each character alone), so the text is never put together whole.
    constexpr qsizetype kPieceLength = 1 << 20;
    platform::PlainTextCodec::Form piecesForm = form;
    qsizetype from = 0;
    do {
        qsizetype to = qMin(text.length(), from + kPieceLength);
        if (to < text.length() && text.at(to - 1).isHighSurrogate())
            ++to;
        const QByteArray bytes = platform::PlainTextCodec::encode(
            withLineEndings(text.text(from, to - from), ending), piecesForm);
        if (!platform::writeWhole(file, bytes, reason))
            return false;
        // The byte-order mark only before the first piece.
        piecesForm.byteOrderMark = false;
        from = to;
    } while (from < text.length());
    return true;
}

std::shared_ptr<Document> TextDocument::makeDocumentOfSameClass(const QUrl& url) const
{
    return std::make_shared<TextDocument>(url);
}

TextDocument::TextDocument(const QUrl& fileUrl)
    : Document(fileUrl)
{
}

QString TextDocument::text() const
{
    std::lock_guard lock(m_textMutex);
    return m_buffer ? m_buffer->toString() : m_text;
}

void TextDocument::setText(const QString& text)
{
    std::lock_guard lock(m_textMutex);
    m_text = text;
    m_buffer.reset();
}

void TextDocument::setText(const platform::PlainTextBuffer& text)
{
    std::lock_guard lock(m_textMutex);
    m_text.clear();
    m_buffer = text;
}

void TextDocument::setFirstPartHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_textMutex);
    m_firstPartHandler = std::move(handler);
}

std::optional<QString> TextDocument::firstPartUntilRead(std::function<void(bool opened)> whenRead)
{
    std::lock_guard lock(m_textMutex);
    if (!m_firstPart)
        return std::nullopt;
    m_whenRead.push_back(std::move(whenRead));
    return m_firstPart;
}

bool TextDocument::open(platform::Error* error)
{
    const bool opened = Document::open(error);
    // Those waiting hear of it once the document is open (or not): an edit
    // they let in is counted from here.
    std::vector<std::function<void(bool)>> waiting;
    {
        std::lock_guard lock(m_textMutex);
        m_firstPart.reset();
        m_firstPartHandler = nullptr;
        waiting.swap(m_whenRead);
    }
    for (const std::function<void(bool)>& whenRead : waiting)
        whenRead(opened);
    return opened;
}

std::optional<platform::AttributedString> TextDocument::attributedText() const
{
    std::lock_guard lock(m_textMutex);
    return m_attributedText;
}

void TextDocument::setAttributedText(const std::optional<platform::AttributedString>& text)
{
    std::lock_guard lock(m_textMutex);
    m_attributedText = text;
}

QString TextDocument::richTextFault() const
{
    std::lock_guard lock(m_textMutex);
    return m_richTextFault;
}

platform::AttributedString TextDocument::textReadBeforeFault() const
{
    std::lock_guard lock(m_textMutex);
    return m_textReadBeforeFault;
}

void TextDocument::takeRichText(const std::optional<platform::AttributedString>& rich,
    platform::AttributedString readBeforeFault, const QString& fault)
{
    if (!rich)
        qCWarning(lcDocument).noquote() << "rich text not read:" << localizedName() << fault;
    std::lock_guard lock(m_textMutex);
    m_attributedText = rich;
    m_richTextFault = rich ? QString() : fault;
    m_textReadBeforeFault = rich ? platform::AttributedString() : std::move(readBeforeFault);
}

bool TextDocument::containsAttachments() const
{
    std::lock_guard lock(m_textMutex);
    return m_attributedText && m_attributedText->containsAttachments();
}

bool TextDocument::isRichText() const
{
    return DocumentKinds::isRichText(localizedName());
}

bool TextDocument::close(platform::Error* error)
{
    const bool changed = hasUnsavedChanges();
    if (!Document::close(error))
        return false;
    // Rich text that could not be read leaves a companion as it was. So does
    // a close that wrote nothing: the companion there may be another
    // document's, as "Notes.rta" and "Notes.rtf" share ".Notes.txt". One
    // older than its document is not rewritten here for that reason; the mail
    // attachment makes the text again instead.
    const std::optional<platform::AttributedString> rich = attributedText();
    if (isRichText() && rich && (changed || !QFileInfo::exists(plainTextCompanionPath(filePath())))) {
        setText(rich->string());
        writePlainTextCompanion();
    }
    return true;
}

void TextDocument::closeWithCompletionHandler(CompletionHandler handler)
{
    closeOnDocumentQueue(std::move(handler));
}

void TextDocument::writePlainTextCompanion()
{
    const QString path = plainTextCompanionPath(filePath());
    const bool existed = QFileInfo::exists(path);
    platform::ReplacingFile file(path);
    QString reason;
    if (!file.open())
        reason = file.errorString();
    else if (!platform::writeWhole(file.device(), text().toUtf8(), &reason))
        file.cancel(); // a cut-off companion would hide the end of the text
    else if (!file.commit())
        reason = file.errorString();
    if (!reason.isEmpty())
        qCWarning(lcDocument).noquote() << "the plain-text companion was not written:" << path << reason;
    else if (!existed)
        m_madePlainTextCompanion = true;
}

QStringList TextDocument::ownCompanionPaths() const
{
    QStringList paths = Document::ownCompanionPaths();
    if (m_madePlainTextCompanion)
        paths.append(plainTextCompanionPath(filePath()));
    return paths;
}

bool TextDocument::loadFromContents(const QByteArray& contents, const QString& typeName, platform::Error*)
{
    // Loads never fail: unreadable rich data leaves the rich text absent.
    if (contents.isEmpty()) {
        setText(QString(""));
        return true;
    }
    if (!isRichText()) {
        platform::PlainTextCodec::Decoded decoded = platform::PlainTextCodec::decode(contents);
        m_lineEnding = takeLineEndings(decoded.text);
        std::lock_guard lock(m_textMutex);
        m_form = decoded.form;
        m_text = decoded.text;
        m_buffer.reset();
        return true;
    }
    // "rtf" and "rtfd" data tell their own form (flat RTFD, RTF or plain
    // text); everything else is archived attributed text.
    const QString type = typeName.toLower();
    platform::Error error;
    platform::AttributedString readBeforeFault;
    std::optional<platform::AttributedString> rich
        = type == QLatin1String("rtf") || type == QLatin1String("rtfd")
        ? platform::RTFD::readData(contents, &error, &readBeforeFault)
        : platform::AttributedStringArchive::unarchive(contents, &error);
    m_holdsPartsNotKept
        = rich && type == QLatin1String("rtf") && platform::RTFReader::holdsPartsNotKept(contents);
    takeRichText(rich, std::move(readBeforeFault), error.description);
    return true;
}

std::optional<QByteArray> TextDocument::contentsForType(const QString& typeName, platform::Error* error)
{
    m_writeBufferInPieces = false;
    if (!isRichText()) {
        std::lock_guard lock(m_textMutex);
        // writeContents writes such a text from the buffer, a piece at a
        // time, so that the file's bytes are never held whole either.
        if (m_buffer && isUnicode(m_form.encoding)) {
            m_writeBufferInPieces = true;
            return QByteArray();
        }
        return platform::PlainTextCodec::encode(
            withLineEndings(m_buffer ? m_buffer->toString() : m_text, m_lineEnding), m_form);
    }
    // Rich text that could not be read is never written back as nothing.
    const std::optional<platform::AttributedString> rich = attributedText();
    if (!rich) {
        platform::fail(error, kNoRichText,
            QStringLiteral("The rich text of “%1” could not be read, so it is not saved.")
                .arg(localizedName()));
        return std::nullopt;
    }
    const QString type = typeName.toLower();
    if (type == QLatin1String("rtf"))
        return platform::RTFWriter::write(*rich);
    if (type == QLatin1String("rtfd"))
        return platform::RTFD::writeFlat(*rich);
    return platform::AttributedStringArchive::archive(*rich);
}

bool TextDocument::isPackage(const QUrl& url) const
{
    const QFileInfo info(url.toLocalFile());
    return isRichText() && info.suffix().toLower() == QLatin1String("rtfd") && info.isDir()
        && !info.isSymLink();
}

bool TextDocument::fitsInMemory(const QString& path, qint64 size, platform::Error* error) const
{
    const qint64 largest = largestText(isRichText());
    if (size <= largest)
        return true;
    const QLocale locale;
    return platform::fail(error, kTooLarge,
        QStringLiteral("“%1” is too large to open: it holds %2, and a text can take at most %3 with "
                       "the memory available.")
            .arg(platform::Paths::lastComponent(path), locale.formattedDataSize(size),
                locale.formattedDataSize(largest)));
}

bool TextDocument::readFromURL(const QUrl& url, platform::Error* error)
{
    if (!isPackage(url)) {
        // Refused before reading: reading would end the program when the
        // memory runs out.
        const QFileInfo info(url.toLocalFile());
        if (info.isFile() && !fitsInMemory(info.filePath(), info.size(), error))
            return false;
        std::function<void()> firstPartRead;
        {
            std::lock_guard lock(m_textMutex);
            firstPartRead = std::exchange(m_firstPartHandler, nullptr);
        }
        if (firstPartRead && !isRichText())
            return readInTwoSteps(url, std::move(firstPartRead), error);
        return Document::readFromURL(url, error);
    }
    platform::Error packageError;
    platform::AttributedString readBeforeFault;
    std::optional<platform::AttributedString> rich
        = platform::RTFD::readPackage(url.toLocalFile(), &packageError, &readBeforeFault);
    takeRichText(rich, std::move(readBeforeFault), packageError.description);
    return true;
}

bool TextDocument::readInTwoSteps(
    const QUrl& url, std::function<void()> firstPartRead, platform::Error* error)
{
    const QString path = url.toLocalFile();
    QFile file(path);
    if (!file.exists())
        return platform::fail(error, NoSuchFile, QStringLiteral("The file “%1” doesn’t exist.").arg(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return platform::fail(error, ReadFailed,
            QStringLiteral("The file “%1” couldn’t be opened: %2").arg(path, file.errorString()));
    if (!file.isSequential() && file.size() <= kReadWholeAtOnce) {
        file.close();
        return Document::readFromURL(url, error);
    }
    QByteArray bytes;
    if (!file.isSequential())
        bytes.reserve(file.size());
    bool read = readOn(file, bytes, kFirstPartBytes);
    if (read && bytes.size() == kFirstPartBytes) {
        platform::PlainTextCodec::Decoded beginning = platform::PlainTextCodec::decodeBeginning(bytes);
        takeLineEndings(beginning.text);
        {
            std::lock_guard lock(m_textMutex);
            m_firstPart = std::move(beginning.text);
        }
        firstPartRead();
        // A pipe has no size to check first: read until a byte past the most.
        read = readOn(file, bytes, file.isSequential() ? qsizetype(largestText()) + 1 : kToTheEnd);
    }
    if (!read)
        return platform::fail(error, ReadFailed,
            QStringLiteral("The file “%1” couldn’t be read: %2").arg(path, file.errorString()));
    if (file.isSequential() && !fitsInMemory(path, bytes.size(), error))
        return false;
    file.close();
    return loadFromContents(bytes, fileTypeForUrl(url), error);
}

bool TextDocument::writeContents(const QByteArray& contents, const QUrl& url, platform::Error* error)
{
    if (std::exchange(m_writeBufferInPieces, false)) {
        const QString path = url.toLocalFile();
        platform::ReplacingFile file(path);
        if (!startSave(file, path, error))
            return false;
        std::unique_lock lock(m_textMutex);
        // What contentsForType saw: a buffer in a Unicode form (setText may
        // have changed it since; the text then is the one written).
        const platform::PlainTextBuffer text = m_buffer.value_or(platform::PlainTextBuffer(m_text));
        const platform::PlainTextCodec::Form form = m_form;
        lock.unlock();
        QString reason;
        const bool written = writeInPieces(file.device(), text, form, m_lineEnding, &reason);
        if (!written && reason.isEmpty())
            reason = file.errorString();
        return finishSave(file, path, written ? QString() : reason, error);
    }
    if (!isPackage(url))
        return Document::writeContents(contents, url, error);
    // contentsForType has already refused absent rich text.
    return platform::RTFD::writePackage(
        attributedText().value_or(platform::AttributedString()), url.toLocalFile(), error);
}
