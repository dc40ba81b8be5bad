#pragma once

#include <QPixmap>
#include <QWidget>

namespace platform {

// A horizontal slider with a float value, drawn with images (minimum and
// maximum value images at the ends, the track in two parts and the thumb,
// with a second thumb while held). A press moves the value to the pointer;
// dragging follows it.
class Slider : public QWidget
{
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);

    float value() const { return m_value; }
    void setValue(float value); // clamped; tells no one
    float minimumValue() const { return m_minimum; }
    float maximumValue() const { return m_maximum; }
    void setRange(float minimum, float maximum);
    bool isTracking() const { return m_pressed; }

    void setMinimumValueImage(const QPixmap& image)
    {
        m_minImage = image;
        update();
    }
    void setMaximumValueImage(const QPixmap& image)
    {
        m_maxImage = image;
        update();
    }
    void setMinimumTrackImage(const QPixmap& image)
    {
        m_minTrack = image;
        update();
    }
    void setMaximumTrackImage(const QPixmap& image)
    {
        m_maxTrack = image;
        update();
    }
    void setThumbImage(const QPixmap& image)
    {
        m_thumb = image;
        update();
    }
    void setHighlightedThumbImage(const QPixmap& image)
    {
        m_thumbHighlighted = image;
        update();
    }

    // The track inside the given bounds (the part between the value images).
    virtual QRect trackRectForBounds(const QRect& bounds) const;

signals:
    void valueChanged(float value); // by the user
    void touchDown();
    void touchUp();
    void dragged();

protected:
    // The value for the pointer at `point` during a hold that began at
    // `start` with the value `startValue`.
    virtual float valueForDrag(const QPointF& start, float startValue, const QPointF& point) const;
    float valueAtX(double x) const;
    QRect trackRect() const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void changeByUser(float value);

    float m_value = 0.0f;
    float m_minimum = 0.0f;
    float m_maximum = 1.0f;
    bool m_pressed = false;
    QPointF m_pressPoint;
    float m_pressValue = 0.0f;
    QPixmap m_minImage, m_maxImage, m_minTrack, m_maxTrack, m_thumb, m_thumbHighlighted;
};

} // namespace platform
