#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace platform {

// Images of the application's bundle, by name: ":/images/<name>" as PNG or
// SVG (a name may carry its ".png" extension). Missing images are null.
namespace Image {

QPixmap named(const QString& name);
// The image drawn at `size` (SVG images are rendered sharp at that size).
QPixmap named(const QString& name, const QSize& size);
QIcon icon(const QString& name);

} // namespace Image

} // namespace platform
