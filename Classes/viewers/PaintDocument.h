#pragma once

#include "core/PhotoDocument.h"

// A painting: a picture always stored as PNG, whatever its file's extension.
class PaintDocument : public PhotoDocument
{
public:
    using PhotoDocument::PhotoDocument;

    std::shared_ptr<Document> makeDocumentOfSameClass(const QUrl& url) const override;
    QString preferredExtension() const override; // "png"

protected:
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;
};
