#pragma once

#include "core/PhotoDocument.h"

// A painting: a picture always stored as PNG, whatever its file's extension.
class PaintDocument : public PhotoDocument
{
public:
    using PhotoDocument::PhotoDocument;

protected:
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;
};
