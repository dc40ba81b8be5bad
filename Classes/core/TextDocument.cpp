#include "TextDocument.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcTextDocument, "folivant.document.text")

TextDocument::TextDocument(const QUrl& fileUrl)
    : Document(fileUrl)
{
}

QString TextDocument::text() const
{
    std::lock_guard lock(m_textMutex);
    return m_text;
}

void TextDocument::setText(const QString& text)
{
    std::lock_guard lock(m_textMutex);
    m_text = text;
}

bool TextDocument::isRichText() const
{
    const QString extension = QFileInfo(localizedName()).suffix();
    return extension == QLatin1String("rta") || extension == QLatin1String("rtf")
        || extension == QLatin1String("rtfd");
}

bool TextDocument::close(platform::Error* error)
{
    if (!Document::close(error))
        return false;
    if (isRichText())
        writePlainTextCompanion();
    return true;
}

void TextDocument::closeWithCompletionHandler(CompletionHandler handler)
{
    closeOnDocumentQueue(std::move(handler));
}

void TextDocument::writePlainTextCompanion()
{
    const QString path = plainTextCompanionPath(filePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text().toUtf8()) < 0 || !file.commit())
        qCDebug(lcTextDocument) << "the plain-text companion was not written:" << path;
}

bool TextDocument::loadFromContents(const QByteArray& contents, const QString&, platform::Error*)
{
    if (contents.isEmpty()) {
        setText(QString(""));
        return true;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(contents);
    if (utf8.hasError())
        decoded = QString::fromLatin1(contents);
    setText(decoded);
    return true;
}

std::optional<QByteArray> TextDocument::contentsForType(const QString&, platform::Error*)
{
    return text().toUtf8();
}
