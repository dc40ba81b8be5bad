#pragma once

#include <memory>

#include <QByteArray>
#include <QImage>

#include "PrintPageRenderer.h"

class QBuffer;
class QPdfDocument;

namespace platform {

// Prints a file's bytes as they are: a PDF page by page (rendered with Qt
// Pdf), an image on one page. Each page is scaled to fit the printable area,
// keeping its proportions, and centred.
class PrintingItemRenderer : public PrintPageRenderer
{
public:
    // Null when the bytes are neither a readable PDF nor an image.
    static std::unique_ptr<PrintingItemRenderer> create(const QByteArray& data);
    // Null for a null image.
    static std::unique_ptr<PrintingItemRenderer> create(const QImage& image);
    static bool canPrintData(const QByteArray& data);
    ~PrintingItemRenderer() override;

    bool isPdf() const { return m_pdf != nullptr; }
    int numberOfPages() override;
    void drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect) override;

private:
    PrintingItemRenderer() = default;

    QByteArray m_data;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QPdfDocument> m_pdf;
    QImage m_image;
};

} // namespace platform
