#include "TextAttachment.h"

#include <QBuffer>
#include <QImageReader>

namespace platform {

bool TextAttachment::isPNG() const
{
    return contents.startsWith("\x89PNG\r\n\x1a\n");
}

bool TextAttachment::isJPEG() const
{
    return contents.startsWith("\xff\xd8\xff");
}

QSizeF TextAttachment::displaySize() const
{
    if (size.isValid() && !size.isEmpty())
        return size;
    QByteArray copy = contents;
    QBuffer buffer(&copy);
    QImageReader reader(&buffer);
    const QSize pixels = reader.size();
    return pixels.isValid() ? QSizeF(pixels) : QSizeF();
}

} // namespace platform
