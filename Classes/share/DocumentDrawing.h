#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include "foundation/Error.h"

class Document;
class QPainter;
class TextDocument;

// A document drawn whole as one picture, for the share sheet's photo and PDF
// activities: its size in points and how to paint it there. Drawings larger
// than a picture or a PDF page may be are scaled down to fit, never cut.
class DocumentDrawing
{
public:
    // The largest picture: a side and a pixel count.
    static constexpr int kMaxPictureSide = 16384;
    static constexpr qint64 kMaxPicturePixels = 128LL * 1000 * 1000;
    // The largest PDF page side in points (the format's limit).
    static constexpr qreal kMaxPageSide = 14400;

    // The drawing for a picture: a photo's image, a rich text at its natural
    // size, a plain text wrapped at the main screen's width, a whole sheet,
    // a PDF's first page. None for other documents and empty drawings.
    static std::optional<DocumentDrawing> forPicture(const std::shared_ptr<Document>& document);
    // The drawing for a PDF page: as for a picture, but a rich text is
    // wrapped at the main screen's width; none for a PDF document.
    static std::optional<DocumentDrawing> forPage(const std::shared_ptr<Document>& document);

    QSizeF size() const { return m_size; }
    // At the main screen's scale, within the picture bounds; opaque.
    QImage picture() const;
    QImage picture(qreal scale) const;
    // A one-page PDF as large as the drawing, within the page bounds.
    std::optional<QByteArray> pdf(platform::Error* error) const;

    // The factor (at most 1) that brings a size within the bounds.
    static qreal fitFactor(const QSizeF& size, qreal maxSide, qreal maxArea);

private:
    using Painter = std::function<void(QPainter&)>;
    DocumentDrawing(const QSizeF& size, Painter paint);
    // The image drawn to fill the size.
    static DocumentDrawing imageDrawing(const QImage& image, const QSizeF& size);
    // The rich text wrapped at the width, or at its natural width.
    static std::optional<DocumentDrawing> richTextDrawing(
        const TextDocument& text, std::optional<qreal> width);

    QSizeF m_size;
    Painter m_paint;
};
