#pragma once

#include <QImage>
#include <QWidget>

#include "media/VideoFrame.h"

#include "media/VideoSink.h"

class QPainter;

namespace platform {

// The view a player draws into: the latest picture, fitted into the view with
// black bars, after the chosen crop and aspect ratio. Takes no mouse input of
// its own. A YUV picture shown at its own size on a raster surface is
// converted straight into the surface's pixels; otherwise it is converted
// once into an RGB image that is then drawn.
class VideoView : public QWidget, public VideoSink
{
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);

    void displayFrame(const VideoFrame& frame, double pixelAspectRatio) override;
    void setVideoAspectRatio(const QString& ratio) override;
    void setVideoCropGeometry(const QString& ratio) override;

    // The latest picture in RGB, converted when first asked for.
    QImage currentFrame() const;
    QSize frameSize() const { return m_frame.size(); }
    qint64 framesShown() const { return m_framesShown; }
    // Where the latest picture lies in its media (ms); -1 when unknown.
    qint64 frameTime() const { return m_frame.time(); }
    // The part of the picture shown and where it goes in a view of `size`.
    QRectF sourceRect() const;
    QRectF targetRect(const QSizeF& size) const;

    // "16:9" → 1.777…, "2.21:1" → 2.21; 0 for anything else.
    static double ratioValue(const QString& ratio);

signals:
    void frameShown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double displayAspect() const;
    bool paintUnscaled(QPainter& painter, const QRegion& region, const QRectF& target) const;

    VideoFrame m_frame;
    mutable QImage m_image; // m_frame in RGB once asked for
    mutable bool m_imageCurrent = false;
    double m_pixelAspect = 1.0;
    QString m_aspectRatio;
    QString m_cropGeometry;
    qint64 m_framesShown = 0;
};

} // namespace platform
