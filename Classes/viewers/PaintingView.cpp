/*
 * Paints strokes into an off-screen RGB image, which the widget copies to the screen. Mouse and
 * pen input become touch begin, move and end. Each move draws a line of brush sprites, one for
 * each pixel of length, blended into the image, and a tap leaves a single sprite. Canvas
 * coordinates run y upward from the bottom and are flipped back into image rows when drawn.
 * Recorded strokes can be replayed block by block on a timer, and getImage hands out a copy of the
 * image.
 */
#include "PaintingView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>
#include <QTimer>

#include "PaintDocument.h"

namespace {

// Milliseconds between replayed blocks.
constexpr int kPlaybackStepMs = 10;

// Pairs of floats; the capacity counts points.
std::vector<float>& vertexBuffer()
{
    // One buffer is shared by every painting view; it grows and never shrinks.
    static std::vector<float> buffer;
    return buffer;
}

void ensureVertexCapacity(qsizetype points)
{
    std::vector<float>& buffer = vertexBuffer();
    qsizetype capacity = qsizetype(buffer.size() / 2);
    if (capacity == 0)
        capacity = 64;
    // Capacity starts at 64 points and doubles until it fits: 100 points grows it 64 → 128, which
    // is 256 floats.
    while (capacity < points)
        capacity *= 2;
    if (qsizetype(buffer.size()) < capacity * 2)
        buffer.resize(size_t(capacity * 2));
}

} // namespace

PaintingView::PaintingView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    const QImage particle(QStringLiteral(":/images/particle.png"));
    if (!particle.isNull()) {
        // The brush is a square a quarter of the particle image's width: a 64-pixel particle gives
        // a 16-pixel brush.
        m_pointSize = particle.width() / 4;
        if (m_pointSize > 0)
            m_brush = particle.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
                          .scaled(m_pointSize, m_pointSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The 1×1 backing grows to the view's size on first use.
    m_backing = QImage(1, 1, QImage::Format_RGB32);
    erase();
}

PaintingView::~PaintingView() = default;

qsizetype PaintingView::vertexBufferCapacity()
{
    return qsizetype(vertexBuffer().size() / 2);
}

void PaintingView::setBrushColor(float red, float green, float blue)
{
    m_color[0] = red;
    m_color[1] = green;
    m_color[2] = blue;
    // Alpha is always a third, so strokes build up where they overlap.
    m_color[3] = 1.0f / 3.0f;
}

void PaintingView::erase()
{
    m_backing.fill(Qt::black);
    update();
}

void PaintingView::resizeEvent(QResizeEvent*)
{
    ensureBacking();
}

void PaintingView::ensureBacking() const
{
    // A hidden view hears of its size only when shown, so every use checks.
    // Grow only, anchored at the top left; the new area is black.
    const QSize needed = m_backing.size().expandedTo(size());
    if (needed == m_backing.size())
        return;
    QImage grown(needed, QImage::Format_RGB32);
    grown.fill(Qt::black);
    QPainter painter(&grown);
    painter.drawImage(0, 0, m_backing);
    painter.end();
    m_backing = std::move(grown);
}

QPointF PaintingView::toCanvas(QPointF position) const
{
    // Canvas y runs up from the bottom edge: in a view 480 high, widget y 0 is canvas y 480.
    return {position.x(), height() - position.y()};
}

void PaintingView::drawPoint(float x, float y)
{
    if (m_brush.isNull())
        return;
    // The sprite covers the pixels whose centres lie within half its size of
    // the point; canvas y is flipped into backing rows.
    const int size = m_pointSize;
    // Half pixels round: a point at x 10.0 with a 16-pixel sprite starts at column floor(10 − 8 +
    // 0.5) = 2.
    const int left = int(std::floor(x - size / 2.0f + 0.5f));
    const int top = int(std::floor((height() - y) - size / 2.0f + 0.5f));
    const float red = m_color[0], green = m_color[1], blue = m_color[2], alpha = m_color[3];
    for (int row = 0; row < size; ++row) {
        const int by = top + row;
        if (by < 0 || by >= m_backing.height())
            continue;
        const uchar* texels = m_brush.constScanLine(row);
        auto* pixels = reinterpret_cast<QRgb*>(m_backing.scanLine(by));
        for (int column = 0; column < size; ++column) {
            const int bx = left + column;
            if (bx < 0 || bx >= m_backing.width())
                continue;
            const uchar* texel = texels + column * 4;
            if (texel[3] == 0)
                continue;
            // src = texel × colour; dst = min(1, src + dst·(1 − src.a)).
            const float keep = 1.0f - texel[3] / 255.0f * alpha;
            const QRgb dst = pixels[bx];
            const auto blend = [keep](float texel, float colour, int destination) {
                const float value = texel * colour + destination * keep;
                // Clamped at 255, so channels saturate and do not wrap.
                return std::min(255, int(value + 0.5f));
            };
            pixels[bx] = qRgb(blend(texel[0], red, qRed(dst)), blend(texel[1], green, qGreen(dst)),
                blend(texel[2], blue, qBlue(dst)));
        }
    }
}

int PaintingView::renderLineFromPoint(QPointF start, QPointF end)
{
    const double dx = end.x() - start.x();
    const double dy = end.y() - start.y();
    // One point for each pixel of length, at least one: from (0,0) to (3,4) draws 5 points in
    // fifths, and the end point is left for the next segment.
    int count = int(std::ceil(std::sqrt(dx * dx + dy * dy)));
    if (count < 1)
        count = 1;
    ensureBacking();
    ensureVertexCapacity(count);
    float* vertices = vertexBuffer().data();
    for (int i = 0; i < count; ++i) {
        vertices[2 * i] = float(start.x() + dx * i / count);
        vertices[2 * i + 1] = float(start.y() + dy * i / count);
    }
    for (int i = 0; i < count; ++i)
        drawPoint(vertices[2 * i], vertices[2 * i + 1]);
    update();
    return count;
}

void PaintingView::playback(QByteArrayList blocks)
{
    if (blocks.isEmpty())
        return;
    const QByteArray block = blocks.takeFirst();
    // Each point is 8 bytes, two native floats; trailing bytes that make no whole point are
    // ignored.
    const qsizetype points = block.size() / 8;
    const auto pointAt = [&block](qsizetype index) {
        float xy[2];
        std::memcpy(xy, block.constData() + index * 8, sizeof xy);
        return QPointF(xy[0], xy[1]);
    };
    // Points are joined in order, so a block holding a single point draws nothing.
    for (qsizetype i = 1; i < points; ++i)
        renderLineFromPoint(pointAt(i - 1), pointAt(i));
    if (!blocks.isEmpty())
        QTimer::singleShot(kPlaybackStepMs, this, [this, blocks] { playback(blocks); });
}

QImage PaintingView::getImage() const
{
    ensureBacking();
    // A copy, so the caller's image does not change with later strokes.
    return m_backing.copy();
}

void PaintingView::paintEvent(QPaintEvent* event)
{
    ensureBacking();
    QPainter painter(this);
    // Only the damaged rectangle is copied from the backing.
    painter.drawImage(event->rect(), m_backing, event->rect());
}

void PaintingView::mousePressEvent(QMouseEvent* event)
{
    // The left button; a touch arrives as it.
    if (event->button() == Qt::LeftButton)
        touchBegan(event->position());
}

void PaintingView::mouseMoveEvent(QMouseEvent* event)
{
    touchMoved(event->position());
}

void PaintingView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        touchEnded();
}

void PaintingView::tabletEvent(QTabletEvent* event)
{
    // A pen paints with its tip (or its first button) as the left button does.
    switch (event->type()) {
    case QEvent::TabletPress:
        if (event->button() == Qt::LeftButton)
            touchBegan(event->position());
        break;
    case QEvent::TabletMove:
        touchMoved(event->position());
        break;
    case QEvent::TabletRelease:
        if (event->button() == Qt::LeftButton)
            touchEnded();
        break;
    default:
        break;
    }
    // Accepted so that the pen is not delivered again as mouse events.
    event->accept();
}

void PaintingView::touchBegan(QPointF position)
{
    // The document is marked as changed at the press that starts each stroke.
    if (const std::shared_ptr<PaintDocument> doc = document())
        doc->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    m_tracking = true;
    // firstTouch stays set until a move, which tells a tap from a drag.
    m_firstTouch = true;
    m_lastMousePosition = position;
    m_location = toCanvas(position);
}

void PaintingView::touchMoved(QPointF position)
{
    if (!m_tracking)
        return;
    m_firstTouch = false;
    // The previous location is the last widget position, flipped against the current height.
    m_previousLocation = toCanvas(m_lastMousePosition);
    m_location = toCanvas(position);
    m_lastMousePosition = position;
    renderLineFromPoint(m_previousLocation, m_location);
}

void PaintingView::touchEnded()
{
    if (!m_tracking)
        return;
    m_tracking = false;
    // A press with no move draws a zero-length line, a count of 1, which is one sprite at the
    // press point.
    if (m_firstTouch) {
        // A tap leaves a dot.
        m_firstTouch = false;
        m_previousLocation = toCanvas(m_lastMousePosition);
        renderLineFromPoint(m_previousLocation, m_location);
    }
}
