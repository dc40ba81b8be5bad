/*
 * Draws a ring of twelve spokes. A timer moves the lead spoke on every 80 ms and repaints, and
 * each paint fades the other spokes by how far they trail it. Starting shows the widget; stopping
 * hides it while hidesWhenStopped is set.
 */
#include "ActivityIndicatorView.h"

#include <QPainter>
#include <QPainterPath>

namespace platform {

namespace {
constexpr int kSpokes = 12;
}

ActivityIndicatorView::ActivityIndicatorView(Style style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
    , m_color(style == Style::Gray ? QColor(Qt::gray) : QColor(Qt::white))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % kSpokes;
        update();
    });
    // m_hidesWhenStopped starts true, so a new indicator stays hidden until startAnimating.
    setVisible(!m_hidesWhenStopped);
}

QSize ActivityIndicatorView::sizeHint() const
{
    return m_style == Style::WhiteLarge ? QSize(36, 36) : QSize(20, 20);
}

void ActivityIndicatorView::startAnimating()
{
    m_animating = true;
    m_timer.start();
    show();
}

void ActivityIndicatorView::stopAnimating()
{
    m_animating = false;
    m_timer.stop();
    if (m_hidesWhenStopped)
        hide();
}

void ActivityIndicatorView::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ActivityIndicatorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = qMin(width(), height());
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen(m_color);
    pen.setWidthF(qMax(2.0, side / 11.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        QColor color = m_color;
        // Age counts how many spokes this one trails the lead, wrapping round: with step 2, spoke
        // 3 has age (2-3+12)%12 = 11, the faintest, at alpha 1 - 11/12*0.85 ≈ 0.22.
        const int age = (m_step - i + kSpokes) % kSpokes;
        color.setAlphaF(1.0 - age / qreal(kSpokes) * 0.85);
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(i * 360.0 / kSpokes);
        // The outer end is pulled in by half the pen width, so the round cap stays inside the
        // widget.
        painter.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        painter.restore();
    }
}

} // namespace platform
