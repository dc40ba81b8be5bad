/*
 * Turns a document into one drawing, a size in points plus a painting function, and renders it as
 * an opaque picture or a one-page PDF. forPicture and forPage choose by the document's concrete
 * type: photos, a PDF's first page, rich and plain text, and spreadsheets. forPicture handles
 * photos, PDFs and rich text itself and hands every other document to forPage. Each painting
 * closure captures its data by value or by shared pointer, so the drawing still works after the
 * factory returns. picture and pdf both scale the painter from points to their output, shrinking
 * by fitFactor when the size exceeds their bounds.
 */
#include "DocumentDrawing.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QTextDocument>

#include "core/PDFDocument.h"
#include "core/PhotoDocument.h"
#include "core/TextDocument.h"
#include "document/Document.h"
#include "sheet_screen/SpreadsheetView.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "spreadsheet/Spreadsheet.h"
#include "ui/Device.h"
#include "ui/Screens.h"

namespace {

enum DrawingErrorCode : int { PdfNotDrawn = 1 };
QString errorDomainOf(DrawingErrorCode)
{
    return QStringLiteral("DocumentDrawing");
}

// Pictures and pages are drawn at the resolution Qt lays text out for, so a
// rich text draws where its layout put it; the PDF page is scaled to points.
constexpr qreal kLayoutDpi = 96;
constexpr qreal kPointsPerInch = 72;
// The system font of a plain text picture, in points: tablet, phone.
constexpr int kPadTextSize = 24;
constexpr int kPhoneTextSize = 16;

// The first screen listed; with no screens, a default ScreenInfo whose null screen makes the scale
// fall back to 1.
platform::ScreenInfo mainScreen()
{
    const QList<platform::ScreenInfo> screens = platform::Screens::shared().screens();
    return screens.isEmpty() ? platform::ScreenInfo() : screens.first();
}

qreal mainScreenScale()
{
    const platform::ScreenInfo screen = mainScreen();
    return screen.screen ? screen.screen->devicePixelRatio() : 1;
}

// Never below 1, so text always has a positive wrap width.
qreal mainScreenWidth()
{
    return std::max(1, mainScreen().bounds.width());
}

// Rejects sizes under one point and NaN or infinite sides, so the scale divisions in picture and
// fitFactor stay finite.
bool isDrawable(const QSizeF& size)
{
    return size.width() >= 1 && size.height() >= 1 && std::isfinite(size.width())
        && std::isfinite(size.height());
}

} // namespace

DocumentDrawing::DocumentDrawing(const QSizeF& size, Painter paint)
    : m_size(size)
    , m_paint(std::move(paint))
{
}

DocumentDrawing DocumentDrawing::imageDrawing(const QImage& image, const QSizeF& size)
{
    return DocumentDrawing(
        size, [image, size](QPainter& painter) { painter.drawImage(QRectF(QPointF(), size), image); });
}

std::optional<DocumentDrawing> DocumentDrawing::richTextDrawing(
    const TextDocument& text, std::optional<qreal> width)
{
    // Held by a shared pointer because the painting closure is copied with the drawing, and every
    // copy must reach the same layout.
    auto layout = std::make_shared<QTextDocument>();
    if (const std::optional<platform::AttributedString> rich = text.attributedText())
        rich->toTextDocument(layout.get());
    if (layout->isEmpty())
        return std::nullopt;
    // With no margin, the measured size is exactly the text's extent.
    layout->setDocumentMargin(0);
    // Without a width, the text wraps at its rounded-up ideal width, so lines break where they
    // would unconstrained.
    layout->setTextWidth(width ? *width : std::ceil(layout->idealWidth()));
    const QSizeF size(width ? *width : std::ceil(layout->size().width()), std::ceil(layout->size().height()));
    if (!isDrawable(size))
        return std::nullopt;
    return DocumentDrawing(size, [layout](QPainter& painter) { layout->drawContents(&painter); });
}

std::optional<DocumentDrawing> DocumentDrawing::forPicture(const std::shared_ptr<Document>& document)
{
    if (auto photo = std::dynamic_pointer_cast<PhotoDocument>(document)) {
        // The picture is the image itself, pixel for pixel.
        const QImage image = photo->image();
        if (image.isNull())
            return std::nullopt;
        // The size in points is pixels divided by the screen scale, so at scale 2 a 3000x2000
        // image becomes 1500x1000 points and picture() returns it at 3000x2000 again.
        return imageDrawing(image, QSizeF(image.size()) / mainScreenScale());
    }
    if (auto pdf = std::dynamic_pointer_cast<PDFDocument>(document)) {
        auto file = std::make_shared<QPdfDocument>();
        if (file->load(pdf->filePath()) != QPdfDocument::Error::None || file->pageCount() < 1)
            return std::nullopt;
        const QSizeF size = file->pagePointSize(0);
        if (!isDrawable(size))
            return std::nullopt;
        return DocumentDrawing(size, [file, size](QPainter& painter) {
            // Rendered at the page's size in device pixels under the current transform; in pdf(),
            // a 612x792 point page at the 96/72 scale becomes 816x1056 pixels.
            const QRectF target = painter.transform().mapRect(QRectF(QPointF(), size));
            const QSize pixels(
                std::max(1, int(std::ceil(target.width()))), std::max(1, int(std::ceil(target.height()))));
            painter.drawImage(QRectF(QPointF(), size), file->render(0, pixels));
        });
    }
    if (auto text = std::dynamic_pointer_cast<TextDocument>(document); text && text->isRichText())
        return richTextDrawing(*text, std::nullopt);
    return forPage(document);
}

std::optional<DocumentDrawing> DocumentDrawing::forPage(const std::shared_ptr<Document>& document)
{
    if (auto photo = std::dynamic_pointer_cast<PhotoDocument>(document)) {
        const QImage image = photo->image();
        if (image.isNull())
            return std::nullopt;
        // One point per pixel, so the PDF page is as large as the image in pixels.
        return imageDrawing(image, image.size());
    }
    if (auto sheet = std::dynamic_pointer_cast<Spreadsheet>(document)) {
        const QSizeF size = sheet->size();
        if (!isDrawable(size))
            return std::nullopt;
        // The marks of the screen that shows the sheet, as they are now.
        const GridMarks marks = SpreadsheetViewController::marksShown(*sheet);
        return DocumentDrawing(size, [sheet, marks, size](QPainter& painter) {
            SpreadsheetView::drawPage(painter, *sheet, marks, PageNumber(0, 0), size);
        });
    }
    auto text = std::dynamic_pointer_cast<TextDocument>(document);
    if (!text)
        return std::nullopt;
    // Both rich and plain text wrap at the main screen's width in points.
    const qreal width = mainScreenWidth();
    if (text->isRichText())
        return richTextDrawing(*text, width);
    QFont font = QGuiApplication::font();
    font.setPixelSize(platform::Device::isPad() ? kPadTextSize : kPhoneTextSize);
    const QString plain = text->text();
    // An unbounded height lets the word-wrapped text take as many lines as it needs.
    const QRectF bounds = QFontMetricsF(font).boundingRect(
        QRectF(0, 0, width, std::numeric_limits<int>::max()), Qt::TextWordWrap, plain);
    const QSizeF size(std::ceil(bounds.width()), std::ceil(bounds.height()));
    // Empty text yields no drawing even if the font metrics report a nonzero box.
    if (!isDrawable(size) || plain.isEmpty())
        return std::nullopt;
    return DocumentDrawing(size, [font, plain, size](QPainter& painter) {
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(QPointF(), size), Qt::TextWordWrap, plain);
    });
}

// For example, 20000x10000 with side 16384 gives min(1, 0.8192, 1.6384) = 0.8192; an area of 128e6
// gives sqrt(128e6 / 2e8) = 0.8, so 0.8 wins. A maxArea of zero or less skips the area limit.
qreal DocumentDrawing::fitFactor(const QSizeF& size, qreal maxSide, qreal maxArea)
{
    qreal factor = std::min({qreal(1), maxSide / size.width(), maxSide / size.height()});
    if (maxArea > 0)
        factor = std::min(factor, std::sqrt(maxArea / (size.width() * size.height())));
    return factor;
}

QImage DocumentDrawing::picture() const
{
    return picture(mainScreenScale());
}

QImage DocumentDrawing::picture(qreal scale) const
{
    // The size in device pixels before fitting, such as 1500x1000 points at scale 2 giving
    // 3000x2000.
    const QSizeF pixels = m_size * scale;
    const qreal factor = fitFactor(pixels, kMaxPictureSide, qreal(kMaxPicturePixels));
    // Rounded down, so the bounds hold.
    const QSize size(std::max(1, int(pixels.width() * factor)), std::max(1, int(pixels.height() * factor)));
    QImage image(size, QImage::Format_RGB32);
    // A null image here means the allocation failed; it is returned as it is.
    if (image.isNull())
        return image;
    // The white fill keeps the picture opaque wherever the painter leaves gaps.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the drawing's points onto the final pixels, which already include the fit factor, so a
    // shrunken picture still shows the whole drawing.
    painter.scale(size.width() / m_size.width(), size.height() / m_size.height());
    m_paint(painter);
    painter.end();
    return image;
}

std::optional<QByteArray> DocumentDrawing::pdf(platform::Error* error) const
{
    // Only the side limit applies to a PDF page; for example, a 20000-point width gives 0.72 and a
    // 14400-point page.
    const qreal factor = fitFactor(m_size, kMaxPageSide, 0);
    const QSizeF pageSize = m_size * factor;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(int(kLayoutDpi));
        writer.setPageLayout(
            QPageLayout(QPageSize(pageSize, QPageSize::Point, QString(), QPageSize::ExactMatch),
                QPageLayout::Portrait, QMarginsF()));
        QPainter painter;
        if (!painter.begin(&writer)) {
            platform::fail(error, PdfNotDrawn, QStringLiteral("cannot draw the PDF page"));
            return std::nullopt;
        }
        // The writer works at 96 units per inch while the page is measured in points, so each
        // point spans 96/72 units; with factor 0.72 the scale is 0.96.
        const qreal scale = factor * kLayoutDpi / kPointsPerInch;
        painter.scale(scale, scale);
        m_paint(painter);
        painter.end();
    }
    return bytes;
}
