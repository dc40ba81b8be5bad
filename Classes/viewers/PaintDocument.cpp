#include "PaintDocument.h"

std::optional<QByteArray> PaintDocument::contentsForType(const QString&, platform::Error*)
{
    return encodeImage(image(), QStringLiteral("png"));
}
