/*
 * Fills its parent with one colour whose alpha follows setAlpha, clamped to 0..1; visibility
 * tracks alpha above zero.
 */
#include "LoadingOverlay.h"

#include <QPainter>

namespace platform {

LoadingOverlay::LoadingOverlay(QWidget* parent, const QColor& color)
    : View(parent)
    , m_color(color)
{
    hide();
}

void LoadingOverlay::setAlpha(qreal alpha)
{
    m_alpha = qBound(0.0, alpha, 1.0);
    setVisible(m_alpha > 0);
    // Raised each time so it also covers siblings added since.
    if (m_alpha > 0)
        raise();
    update();
}

void LoadingOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor color = m_color;
    color.setAlphaF(m_alpha);
    painter.fillRect(rect(), color);
}

} // namespace platform
