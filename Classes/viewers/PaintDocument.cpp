/*
 * A painting writes PNG bytes and copies itself as a painting, whatever its file's extension.
 */
#include "PaintDocument.h"

std::optional<QByteArray> PaintDocument::contentsForType(const QString&, platform::Error*)
{
    return encodeImage(image(), QStringLiteral("png"));
}

std::shared_ptr<Document> PaintDocument::makeDocumentOfSameClass(const QUrl& url) const
{
    return std::make_shared<PaintDocument>(url);
}

QString PaintDocument::preferredExtension() const
{
    return QStringLiteral("png");
}
