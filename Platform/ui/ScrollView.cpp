#include "ScrollView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace platform {

namespace {

QStyle* bandedStyle();

// A scroll bar that paints a new value only once its slider moves on screen,
// and then only where the slider was and is. Over a long content most scroll
// steps move the slider less than a pixel, and a bar as long as the window is
// a good part of a scroll step's painting. What it paints whole it paints in
// bands (see BandedStyle).
class ScrollBar : public QScrollBar
{
public:
    ScrollBar(Qt::Orientation orientation, QWidget* parent)
        : QScrollBar(orientation, parent)
    {
        if (QStyle* banded = bandedStyle())
            setStyle(banded);
    }

    // The part of the bar its painting shows; empty outside its painting.
    QRect exposed() const { return m_exposed; }

protected:
    void sliderChange(SliderChange change) override
    {
        if (change != SliderValueChange || m_paintedSlider.isNull()
            || style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this)) {
            QScrollBar::sliderChange(change);
            return;
        }
        const QRect slider = sliderRect();
        if (slider != m_paintedSlider)
            update(slider.united(m_paintedSlider).adjusted(-2, -2, 2, 2));
    }
    void paintEvent(QPaintEvent* event) override
    {
        m_paintedSlider = sliderRect();
        m_exposed = event->rect();
        QScrollBar::paintEvent(event);
        m_exposed = QRect();
    }

private:
    QRect sliderRect() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    }

    QRect m_paintedSlider;
    QRect m_exposed;
};

// The application's style, but a ScrollBar is painted in bands of rows. Qt's
// raster engine hands a fill or a line of more than about 96 pixel rows to
// its thread pool and waits for it, and the style fills a bar's groove and
// strokes its edges whole: a bar as tall as the window painted whole (its
// range or size changed, or a jump moved its slider far) made the frame wait
// for those threads, several milliseconds on two cores. Each band is drawn
// into an image of its own rows, which the painting thread fills itself, and
// laid over the bar (a clip would not do: the style sets clips of its own).
// QScrollBar hands its hover and press states to the style, so the bar keeps
// its look.
class BandedStyle : public QProxyStyle
{
public:
    // Pixel rows a band has: well below the rows the raster engine shares out.
    static constexpr int bandPixels = 64;

    using QProxyStyle::QProxyStyle;

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override
    {
        const auto* bar = control == CC_ScrollBar ? dynamic_cast<const ScrollBar*>(widget) : nullptr;
        const QRect exposed = bar ? bar->exposed() : QRect();
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int rows = std::max(1, int(bandPixels / ratio));
        if (exposed.height() <= rows) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        QImage band(QSize(exposed.width(), rows) * ratio, QImage::Format_ARGB32_Premultiplied);
        band.setDevicePixelRatio(ratio);
        for (int top = exposed.top(); top <= exposed.bottom(); top += rows) {
            band.fill(Qt::transparent);
            QPainter bandPainter(&band);
            bandPainter.setRenderHints(painter->renderHints());
            bandPainter.translate(-exposed.left(), -top);
            QProxyStyle::drawComplexControl(control, option, &bandPainter, widget);
            bandPainter.end();
            painter->drawImage(QPoint(exposed.left(), top), band);
        }
    }
};

// One banded style for the bars, made from the application's style as it is
// when a bar is made (the application sets its style before its windows).
// Null when that style cannot be made again by its name: the bars then keep
// the application's.
QStyle* bandedStyle()
{
    static QPointer<BandedStyle> style;
    static QString madeFrom;
    const QString name = QApplication::style()->name();
    if (!style || madeFrom != name) {
        QStyle* base = QStyleFactory::create(name);
        if (!base)
            return nullptr;
        style = new BandedStyle(base);
        style->setParent(qApp);
        madeFrom = name;
    }
    return style;
}

} // namespace

ScrollView::ScrollView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBar(new ScrollBar(Qt::Horizontal, this));
    setVerticalScrollBar(new ScrollBar(Qt::Vertical, this));
    m_wheelEnd.setSingleShot(true);
    m_wheelEnd.setInterval(100);
    connect(&m_wheelEnd, &QTimer::timeout, this, &ScrollView::endScrolling);
    for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()})
        connect(bar, &QScrollBar::sliderReleased, this, &ScrollView::endScrolling);
}

void ScrollView::setContentSize(const QSizeF& size)
{
    m_contentSize = size;
    updateScrollBars();
    setContentOffset(m_contentOffset);
}

void ScrollView::setContentInset(const QMarginsF& insets)
{
    m_contentInset = insets;
    updateScrollBars();
    setContentOffset(m_contentOffset);
}

QPointF ScrollView::maximumContentOffset() const
{
    const QSize port = viewport()->size();
    return {std::max(-m_contentInset.left(), m_contentSize.width() + m_contentInset.right() - port.width()),
        std::max(-m_contentInset.top(), m_contentSize.height() + m_contentInset.bottom() - port.height())};
}

void ScrollView::setContentOffset(const QPointF& offset)
{
    const QPointF most = maximumContentOffset();
    const QPointF bounded(std::clamp(offset.x(), -m_contentInset.left(), most.x()),
        std::clamp(offset.y(), -m_contentInset.top(), most.y()));
    if (bounded == m_contentOffset)
        return;
    m_contentOffset = bounded;
    m_syncingBars = true;
    horizontalScrollBar()->setValue(int(std::lround(bounded.x())));
    verticalScrollBar()->setValue(int(std::lround(bounded.y())));
    m_syncingBars = false;
    if (m_didScroll)
        m_didScroll();
}

void ScrollView::setScrollEnabled(bool enabled)
{
    m_scrollEnabled = enabled;
    const Qt::ScrollBarPolicy policy = enabled ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
}

void ScrollView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    setContentOffset(m_contentOffset);
}

void ScrollView::scrollContentsBy(int, int)
{
    // The bars moved: by the user, or by setContentOffset keeping them in step.
    if (m_syncingBars)
        return;
    setContentOffset(QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
}

void ScrollView::wheelEvent(QWheelEvent* event)
{
    if (!m_scrollEnabled) {
        event->ignore();
        return;
    }
    // Touchpads report pixels; wheels report eighths of a degree, three rows a notch.
    QPointF delta = event->pixelDelta();
    if (delta.isNull())
        delta = QPointF(event->angleDelta()) / 120.0 * 90.0;
    if (event->modifiers() & Qt::ShiftModifier && delta.x() == 0)
        delta = QPointF(delta.y(), 0);
    setContentOffset(m_contentOffset - delta);
    m_wheelEnd.start();
    event->accept();
}

void ScrollView::keyPressEvent(QKeyEvent* event)
{
    if (!m_scrollEnabled) {
        event->ignore();
        return;
    }
    const double page = viewport()->height();
    switch (event->key()) {
    case Qt::Key_PageDown:
        setContentOffset(m_contentOffset + QPointF(0, page));
        break;
    case Qt::Key_PageUp:
        setContentOffset(m_contentOffset - QPointF(0, page));
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    endScrolling();
}

void ScrollView::updateScrollBars()
{
    const QPointF most = maximumContentOffset();
    const QSize port = viewport()->size();
    m_syncingBars = true;
    horizontalScrollBar()->setRange(int(std::floor(-m_contentInset.left())), int(std::ceil(most.x())));
    verticalScrollBar()->setRange(int(std::floor(-m_contentInset.top())), int(std::ceil(most.y())));
    horizontalScrollBar()->setPageStep(port.width());
    verticalScrollBar()->setPageStep(port.height());
    horizontalScrollBar()->setSingleStep(30);
    verticalScrollBar()->setSingleStep(30);
    m_syncingBars = false;
}

void ScrollView::endScrolling()
{
    if (m_didEndScrolling)
        m_didEndScrolling();
}

} // namespace platform
