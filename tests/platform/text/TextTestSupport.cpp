/*
 * Builds test inputs for the text code: attribute values with fields set through a callback on a
 * default object, and the bytes of a one-colour PNG drawn in memory.
 */
#include "TextTestSupport.h"

#include <QBuffer>
#include <QImage>

namespace texttest {

platform::TextAttributes with(const std::function<void(platform::TextAttributes&)>& set)
{
    platform::TextAttributes attributes;
    set(attributes);
    return attributes;
}

QByteArray pngBytes(int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace texttest
