#pragma once

#include <QImage>
#include <QWidget>

namespace platform {

// Shows one image stretched over the whole widget, at an opacity of its own
// (for cross-fades). Mouse presses pass on to the parent.
class ImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    qreal alpha() const { return m_alpha; }
    void setAlpha(qreal alpha);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    qreal m_alpha = 1.0;
};

} // namespace platform
