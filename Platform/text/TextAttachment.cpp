/*
 * Identifies picture contents by their leading magic bytes and derives a display size from them:
 * imageFormat builds on isPNG and isJPEG, and displaySize uses imageFormat so that only known
 * formats are probed.
 */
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

QByteArray TextAttachment::imageFormat() const
{
    if (isPNG())
        return "png";
    if (isJPEG())
        return "jpeg";
    if (contents.startsWith("GIF8"))
        return "gif";
    // TIFF starts with II*\0 in little-endian files or MM\0* in big-endian ones; the explicit
    // length keeps the NUL bytes in the prefix.
    if (contents.startsWith(QByteArray("II*\0", 4)) || contents.startsWith(QByteArray("MM\0*", 4)))
        return "tiff";
    return QByteArray();
}

QSizeF TextAttachment::displaySize() const
{
    if (size.isValid() && !size.isEmpty())
        return size;
    const QByteArray format = imageFormat();
    if (format.isEmpty())
        return QSizeF(); // not probed: guessing through every image plugin is slow
    // Pixels are taken as points one for one, and data the reader cannot size gives an invalid
    // size.
    QByteArray copy = contents;
    QBuffer buffer(&copy);
    QImageReader reader(&buffer, format);
    const QSize pixels = reader.size();
    return pixels.isValid() ? QSizeF(pixels) : QSizeF();
}

} // namespace platform
