#pragma once

#include <QImage>
#include <QWidget>

#include "media/VideoSink.h"

namespace platform {

// The view a player draws into: the latest picture, fitted into the view with
// black bars, after the chosen crop and aspect ratio. Takes no mouse input of
// its own.
class VideoView : public QWidget, public VideoSink
{
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);

    void displayFrame(const QImage& frame, double pixelAspectRatio) override;
    void setVideoAspectRatio(const QString& ratio) override;
    void setVideoCropGeometry(const QString& ratio) override;

    QImage currentFrame() const { return m_frame; }
    qint64 framesShown() const { return m_framesShown; }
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

    QImage m_frame;
    double m_pixelAspect = 1.0;
    QString m_aspectRatio;
    QString m_cropGeometry;
    qint64 m_framesShown = 0;
};

} // namespace platform
