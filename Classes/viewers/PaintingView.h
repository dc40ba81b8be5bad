#pragma once

#include <memory>

#include <QByteArrayList>
#include <QImage>
#include <QPointF>
#include <QWidget>

class PaintDocument;

// The finger-painting canvas, drawn in software. Each stroke segment becomes
// a row of brush points one pixel apart; each point is a sprite of the brush
// image blended over the canvas as a GL point sprite with blending (one,
// one minus source alpha) would be. Canvas coordinates have y upwards from
// the view's lower left corner. The backing only grows, so a resize keeps
// what was painted (new area black).
class PaintingView : public QWidget
{
    Q_OBJECT
public:
    explicit PaintingView(QWidget* parent = nullptr);
    ~PaintingView() override;

    std::shared_ptr<PaintDocument> document() const { return m_document.lock(); }
    void setDocument(const std::shared_ptr<PaintDocument>& document) { m_document = document; }

    // Red, green and blue of the brush; its alpha is always 1/3.
    void setBrushColor(float red, float green, float blue);
    int pointSize() const { return m_pointSize; }

    void erase();
    // Draws one segment in canvas coordinates; returns the points drawn.
    int renderLineFromPoint(QPointF start, QPointF end);
    // Replays blocks of points (pairs of 32-bit floats x, y), one block now
    // and each next one 10 ms later.
    void playback(QByteArrayList blocks);
    // The whole canvas, top row first: the largest the view has been, so
    // strokes outside a view shrunk since are kept.
    QImage getImage() const;

    QPointF location() const { return m_location; }
    QPointF previousLocation() const { return m_previousLocation; }
    QSize backingSize() const
    {
        ensureBacking();
        return m_backing.size();
    }

    // The point buffer shared by every canvas: it starts at 64 points on the
    // first stroke and doubles when a segment needs more.
    static qsizetype vertexBufferCapacity();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;

private:
    // A stroke from the left button or a pen, in view coordinates.
    void touchBegan(QPointF position);
    void touchMoved(QPointF position);
    void touchEnded();
    void ensureBacking() const;
    QPointF toCanvas(QPointF position) const;
    void drawPoint(float x, float y);

    mutable QImage m_backing; // RGB32, top row first, anchored at the view's top left
    QImage m_brush; // premultiplied RGBA at the point size
    int m_pointSize = 0;
    float m_color[4] = {1.0f, 1.0f, 1.0f, 1.0f / 3.0f};
    QPointF m_location;
    QPointF m_previousLocation;
    QPointF m_lastMousePosition;
    bool m_firstTouch = false;
    bool m_tracking = false;
    std::weak_ptr<PaintDocument> m_document;
};
