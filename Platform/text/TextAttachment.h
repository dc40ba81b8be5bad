#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>

namespace platform {

// A file embedded in attributed text at an U+FFFC character. The file name is
// the name it had inside a package; it is a label, never a path.
struct TextAttachment
{
    QString fileName;
    QByteArray contents;
    QSizeF size; // display size in points; invalid when unknown

    bool operator==(const TextAttachment& other) const = default;

    // True when the contents are a PNG or JPEG picture (by their magic bytes).
    bool isPNG() const;
    bool isJPEG() const;
    // "png", "jpeg", "gif" or "tiff" by the magic bytes; empty for other contents.
    QByteArray imageFormat() const;
    // The display size, or the picture's own pixel size when none is set.
    QSizeF displaySize() const;
};

} // namespace platform
