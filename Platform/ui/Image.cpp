/*
 * Finds bundle images by name under ":/images/", trying PNG before SVG. Pixmaps are cached in
 * QPixmapCache under keys that hold the path, the requested size and the device pixel ratio, so
 * one name gets a separate entry for each size and scale. Icons are cached in a hash for the life
 * of the process.
 */
#include "Image.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace platform::Image {

namespace {
QString resourcePath(QString name)
{
    // Dropping ".png" lets "save.png" still find "save.svg" when no PNG exists.
    if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        name.chop(4);
    for (const char* suffix : {".png", ".svg"}) {
        const QString path = QStringLiteral(":/images/") + name + QLatin1String(suffix);
        if (QFile::exists(path))
            return path;
    }
    return {};
}
} // namespace

QPixmap named(const QString& name)
{
    return named(name, QSize());
}

QPixmap named(const QString& name, const QSize& size)
{
    const QString path = resourcePath(name);
    if (path.isEmpty())
        return {};
    const qreal scale = qApp ? qApp->devicePixelRatio() : 1.0;
    // For example ":/images/save.svg@24x24@2"; with no size, the invalid QSize gives "-1x-1".
    const QString key = path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x')
        + QString::number(size.height()) + QLatin1Char('@') + QString::number(scale);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    if (path.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer renderer(path);
        const QSize logical = size.isValid() ? size : renderer.defaultSize();
        // Drawn in device pixels: 24x24 at scale 2 gives a 48x48 pixmap marked with ratio 2, so it
        // paints at 24x24 logical.
        pixmap = QPixmap(logical * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        renderer.render(&painter);
        painter.end();
        pixmap.setDevicePixelRatio(scale);
    } else {
        pixmap.load(path);
        // PNGs are stretched to exactly the requested size, without keeping their shape.
        if (size.isValid() && !pixmap.isNull())
            pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon icon(const QString& name)
{
    // Made once a name (an SVG icon reads and parses its file as it is
    // made, and every screen's toolbar asks for its icons again); icons are
    // the main thread's.
    static QHash<QString, QIcon> icons;
    const auto found = icons.constFind(name);
    if (found != icons.cend())
        return *found;
    const QString path = resourcePath(name);
    const QIcon made = path.isEmpty() ? QIcon() : QIcon(path);
    // Unknown names are stored too, as null icons, so their lookup is not repeated.
    icons.insert(name, made);
    return made;
}

} // namespace platform::Image
