// Paints on the application's canvas from the command line, offscreen, and
// saves the picture as a new painting:
//   paint-strokes [--size=WxH] OUT [COMMAND]...
// Commands: color=I (a palette segment), stroke=X,Y;X,Y;... (a drag in view
// coordinates, origin top left), tap=X,Y, resize=WxH. Prints
//   saved PATH WxH
// Exits 0 when saved, 1 when the save failed, 2 on bad usage.
#include <cstdio>
#include <optional>

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QUrl>

#include "core_ui/ColorPaletteView.h"
#include "viewers/PaintDocument.h"
#include "viewers/PaintingView.h"

namespace {

// Accepts exactly "X,Y" with two integers, which may be negative; "3", "3,4,5" or "a,4" give
// nullopt.
std::optional<QPoint> parsePoint(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    bool okX = false, okY = false;
    if (parts.size() != 2)
        return std::nullopt;
    const QPoint point(parts[0].toInt(&okX), parts[1].toInt(&okY));
    return okX && okY ? std::optional(point) : std::nullopt;
}

// Accepts "WxH" such as "640x480"; a side of zero or less is refused, so "0x10" fails.
std::optional<QSize> parseSize(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    bool okW = false, okH = false;
    if (parts.size() != 2)
        return std::nullopt;
    const QSize size(parts[0].toInt(&okW), parts[1].toInt(&okH));
    return okW && okH && size.width() > 0 && size.height() > 0 ? std::optional(size) : std::nullopt;
}

// Sends the event straight to the view. The changed button is left for press and release and none
// for a move; the held buttons are left except on release. A stroke therefore reads as a press,
// moves with the button down, then a release with nothing held.
void send(QWidget* view, QEvent::Type type, QPoint point)
{
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(point), view->mapToGlobal(QPointF(point)),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// The 2 is returned as it stands from main, which is the bad-usage exit status.
int usage()
{
    std::fprintf(
        stderr, "usage: paint-strokes [--size=WxH] OUT [color=I|stroke=X,Y;X,Y...|tap=X,Y|resize=WxH]...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    // Set before the application is built, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QSize size(320, 480);
    if (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--size="))) {
        // mid(7) drops the "--size=" prefix.
        const auto parsed = parseSize(arguments.takeFirst().mid(7));
        if (!parsed)
            return usage();
        size = *parsed;
    }
    // OUT is required and may not look like an option, so a "--size" after another argument is a
    // usage error.
    if (arguments.isEmpty() || arguments.first().startsWith(QLatin1String("--")))
        return usage();
    const QString out = QFileInfo(arguments.takeFirst()).absoluteFilePath();

    PaintingView canvas;
    canvas.resize(size);
    canvas.setBrushColor(1, 1, 1);
    for (const QString& command : arguments) {
        // Text after the first '='. A command with no '=' gives an empty value, which each parser
        // then refuses.
        const QString value = command.section(QLatin1Char('='), 1);
        if (command.startsWith(QLatin1String("color="))) {
            bool ok = false;
            // A value that is not a number, or a segment with no colour, ends the run with usage
            // and nothing saved.
            const auto color = ColorPaletteView::colorForSegment(0, value.toInt(&ok));
            if (!ok || !color)
                return usage();
            const QColor rgb = color->toRgb();
            canvas.setBrushColor(float(rgb.redF()), float(rgb.greenF()), float(rgb.blueF()));
        } else if (command.startsWith(QLatin1String("stroke="))) {
            QList<QPoint> points;
            // Empty pieces, such as from a trailing ';', are skipped. A stroke that is left with
            // no point is a usage error.
            for (const QString& text : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const auto point = parsePoint(text);
                if (!point)
                    return usage();
                points.append(*point);
            }
            if (points.isEmpty())
                return usage();
            // A one-point stroke is a press and a release at the same point with no moves, the
            // same as a tap.
            send(&canvas, QEvent::MouseButtonPress, points.first());
            for (qsizetype i = 1; i < points.size(); ++i)
                send(&canvas, QEvent::MouseMove, points[i]);
            send(&canvas, QEvent::MouseButtonRelease, points.last());
        } else if (command.startsWith(QLatin1String("tap="))) {
            const auto point = parsePoint(value);
            if (!point)
                return usage();
            send(&canvas, QEvent::MouseButtonPress, *point);
            send(&canvas, QEvent::MouseButtonRelease, *point);
        } else if (command.startsWith(QLatin1String("resize="))) {
            const auto parsed = parseSize(value);
            if (!parsed)
                return usage();
            // Commands run left to right, so a resize affects only the strokes after it.
            canvas.resize(*parsed);
        } else {
            return usage();
        }
    }

    // The picture is saved at OUT as a new document. When the save fails, the reason is printed
    // and the exit status is 1.
    PaintDocument painting(QUrl::fromLocalFile(out));
    const QImage image = canvas.getImage();
    painting.setImage(image);
    platform::Error error;
    if (!painting.save(
            QUrl::fromLocalFile(out), platform::PlatformDocument::SaveOperation::ForCreating, &error)) {
        std::fprintf(
            stderr, "paint-strokes: the painting could not be saved: %s\n", qPrintable(error.description));
        return 1;
    }
    std::printf("saved %s %dx%d\n", qPrintable(out), image.width(), image.height());
    return 0;
}
