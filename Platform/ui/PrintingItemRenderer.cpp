/*
 * Turns a file's bytes or an image into a page renderer. create() checks for the PDF header, loads
 * a PDF through a buffer over its own copy of the bytes, and otherwise decodes an image; it
 * returns null for anything it cannot read. drawPageAtIndex() scales each page to fit the
 * printable rectangle and rasterises PDF pages at 300 dpi at most.
 */
#include "PrintingItemRenderer.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>

namespace platform {

namespace {

// Rendering at the printer's full resolution would make page images of
// hundreds of megabytes; this is plenty for paper.
constexpr qreal kMaxRenderDpi = 300.0;
constexpr qreal kPdfPointsPerInch = 72.0;

// Centres `size`, scaled with its aspect ratio kept, inside `into`; e.g. a 612×792 page in a
// 500×500 rectangle becomes about 386×500 at x ≈ 57.
QRectF fitted(const QSizeF& size, const QRectF& into)
{
    // An empty size has no ratio to keep, so the whole rectangle is used.
    if (size.isEmpty() || into.isEmpty())
        return into;
    const QSizeF scaled = size.scaled(into.size(), Qt::KeepAspectRatio);
    return QRectF(into.x() + (into.width() - scaled.width()) / 2,
        into.y() + (into.height() - scaled.height()) / 2, scaled.width(), scaled.height());
}

} // namespace

PrintingItemRenderer::~PrintingItemRenderer() = default;

std::unique_ptr<PrintingItemRenderer> PrintingItemRenderer::create(const QByteArray& data)
{
    std::unique_ptr<PrintingItemRenderer> renderer(new PrintingItemRenderer);
    renderer->m_data = data;
    if (data.startsWith("%PDF-")) {
        // The buffer reads the renderer's own copy of the bytes, so they stay alive while the
        // document reads them, whatever becomes of the caller's array.
        renderer->m_buffer = std::make_unique<QBuffer>(&renderer->m_data);
        renderer->m_buffer->open(QIODevice::ReadOnly);
        auto pdf = std::make_unique<QPdfDocument>();
        pdf->load(renderer->m_buffer.get());
        // A PDF that fails to load or has no pages gives null; it is not tried as an image.
        if (pdf->status() == QPdfDocument::Status::Ready && pdf->pageCount() > 0) {
            renderer->m_pdf = std::move(pdf);
            return renderer;
        }
        return nullptr;
    }
    // Bytes without the PDF header are tried as an image in any format Qt can decode.
    renderer->m_image = QImage::fromData(data);
    if (renderer->m_image.isNull())
        return nullptr;
    return renderer;
}

std::unique_ptr<PrintingItemRenderer> PrintingItemRenderer::create(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    std::unique_ptr<PrintingItemRenderer> renderer(new PrintingItemRenderer);
    renderer->m_image = image;
    return renderer;
}

// Builds and then discards a full renderer, so the check costs a complete load or decode.
bool PrintingItemRenderer::canPrintData(const QByteArray& data)
{
    return create(data) != nullptr;
}

int PrintingItemRenderer::numberOfPages()
{
    return m_pdf ? m_pdf->pageCount() : 1;
}

void PrintingItemRenderer::drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect)
{
    // An image has only page 0; any other index draws nothing.
    if (!m_pdf) {
        if (index == 0)
            painter.drawImage(fitted(m_image.size(), printableRect), m_image);
        return;
    }
    if (index < 0 || index >= m_pdf->pageCount())
        return;
    const QRectF target = fitted(m_pdf->pagePointSize(index), printableRect);
    // With no paint device the cap itself is used. E.g. a 600 dpi printer still renders at 300
    // dpi, so a 360×480-point target becomes 1500×2000 pixels.
    const qreal deviceDpi = painter.device() ? painter.device()->logicalDpiX() : kMaxRenderDpi;
    const qreal dpi = qMin(deviceDpi, kMaxRenderDpi);
    const QSize pixels = (target.size() * dpi / kPdfPointsPerInch).toSize();
    painter.drawImage(target, m_pdf->render(index, pixels));
}

} // namespace platform
