#pragma once

#include <QPointer>
#include <QRectF>

#include "ScrollView.h"

namespace platform {

// A scroll view whose one zooming child is shown magnified by the zoom scale,
// between a least and a greatest scale. The user zooms with Ctrl and the
// wheel, a pinch (touchpad or touch screen) or the + and − keys; the point
// under the cursor or fingers (the centre for keys) stays in place. A drag
// with the left button moves the content. The view keeps the did-scroll
// handler for itself.
class ZoomingScrollView : public ScrollView
{
    Q_OBJECT
public:
    explicit ZoomingScrollView(QWidget* parent = nullptr);

    double minimumZoomScale() const { return m_minimumZoomScale; }
    void setMinimumZoomScale(double scale);
    double maximumZoomScale() const { return m_maximumZoomScale; }
    void setMaximumZoomScale(double scale);
    double zoomScale() const { return m_zoomScale; }
    // Zooms about `anchor` (a viewport point; its centre when none), kept
    // between the limits.
    void setZoomScale(double scale, const QPointF& anchor);
    void setZoomScale(double scale);

    // The child that zooms (made a child of the viewport), and its frame in
    // content points at scale 1; the content is that frame magnified.
    QWidget* zoomingView() const { return m_zoomingView; }
    void setZoomingView(QWidget* view);
    QRectF zoomingViewFrame() const { return m_frame; }
    void setZoomingViewFrame(const QRectF& frame);

    static constexpr double kKeyZoomStep = 1.25;

protected:
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeZoomingView();

    double m_minimumZoomScale = 1.0;
    double m_maximumZoomScale = 1.0;
    double m_zoomScale = 1.0;
    QPointer<QWidget> m_zoomingView;
    QRectF m_frame;
    bool m_dragging = false;
    QPointF m_dragStart;
    QPointF m_dragStartOffset;
};

} // namespace platform
