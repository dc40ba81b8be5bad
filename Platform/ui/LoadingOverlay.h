#pragma once

#include <QColor>

#include "View.h"

namespace platform {

// A shade laid over a window while the application is busy. At alpha 0 it
// is hidden and lets input through; above 0 it covers the window and takes
// the input.
class LoadingOverlay : public View
{
    Q_OBJECT
public:
    explicit LoadingOverlay(QWidget* parent = nullptr, const QColor& color = Qt::black);

    qreal alpha() const { return m_alpha; }
    void setAlpha(qreal alpha);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    qreal m_alpha = 0;
};

} // namespace platform
