/*
 * Lays out a left menu view, a shadow strip, the centre view and a click-catching cover inside one
 * container, and slides the centre sideways to show or hide the menu. slide() records the open
 * state, shows or hides the cover, and starts an Animation move of the centre's x to m_leftSize or
 * 0. layout() and placeCenter() then fit everything else around whatever x the centre has at that
 * moment. A drag on the panning view, seen through eventFilter(), moves the centre directly and on
 * release hands over to slide(). The container from loadView() must exist before the shadow and
 * cover are touched, which slide() and layout() check first.
 */
#include "SideMenuController.h"

#include <cmath>

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "Animation.h"
#include "View.h"

namespace platform {

namespace {
// Duration of an animated slide; a slide without animation passes 0 to Animation::moveTo instead.
constexpr int kSlideMs = 250;
// Pixels the pointer must travel sideways before a press on the panning view counts as a drag;
// shorter moves are left to the panning view itself.
constexpr int kPanThreshold = 8;

// The shadow strip left of the centre view.
class ShadowStrip : public QWidget
{
public:
    using QWidget::QWidget;
    // Replaced by placeCenter() on every layout with whatever the delegate chose.
    SideMenuShadow shadow;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The default radius of 0 means no shadow, so nothing is drawn.
        if (shadow.radius <= 0)
            return;
        QPainter painter(this);
        // The gradient runs from the strip's right edge, next to the centre view, to its left, so
        // the shadow fades away from the centre.
        QLinearGradient gradient(width(), 0, 0, 0);
        QColor strong = shadow.color;
        // Opacity outside 0..1 is clamped before use as alpha.
        strong.setAlphaF(qBound(0.0, shadow.opacity, 1.0));
        QColor clear = shadow.color;
        clear.setAlphaF(0);
        gradient.setColorAt(0, strong);
        gradient.setColorAt(1, clear);
        painter.fillRect(rect(), gradient);
    }
};

// Covers the centre while the menu is open: a click closes the menu.
class TapCatcher : public QWidget
{
public:
    std::function<void()> onTap;
    using QWidget::QWidget;

protected:
    // Accepting the press keeps it from reaching the centre view beneath.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        event->accept();
        // Only a release still inside the cover closes the menu, so pressing and then moving off
        // it cancels.
        if (rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

} // namespace

SideMenuController::SideMenuController(
    ViewController* centerController, ViewController* leftController, QObject* parent)
    : ViewController(parent)
    , m_center(centerController)
    , m_left(leftController)
{
    // Either controller may be null; every later use checks for that.
    if (m_left)
        addChildViewController(m_left);
    if (m_center)
        addChildViewController(m_center);
}

void SideMenuController::setDelegate(SideMenuControllerDelegate* delegate)
{
    m_delegate = delegate;
    // Lays out again so the new delegate's shadow is applied at once; this does nothing before the
    // view is loaded.
    layout();
}

void SideMenuController::setLeftSize(int width)
{
    // Negative widths become 0.
    m_leftSize = qMax(0, width);
    layout();
}

void SideMenuController::loadView()
{
    auto* view = new View;
    view->setLayoutHandler([this] { layout(); });
    // Children are made back to front (menu, shadow, centre, cover), so the cover lies over the
    // centre and the shadow lies between the menu and the centre.
    if (m_left)
        m_left->view()->setParent(view);
    m_shadow = new ShadowStrip(view);
    // The shadow lies over the menu's edge and must not take clicks meant for the menu.
    m_shadow->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_center)
        m_center->view()->setParent(view);
    auto* catcher = new TapCatcher(view);
    catcher->onTap = [this] { closeLeftView(true); };
    // Hidden until the menu opens; slide() shows it.
    catcher->hide();
    m_tapCatcher = catcher;
    setView(view);
    layout();
}

void SideMenuController::setPanningView(QWidget* panningView)
{
    // Switching panning views moves the filter from the old one to the new one.
    if (m_panningView)
        m_panningView->removeEventFilter(this);
    m_panningView = panningView;
    if (m_panningView)
        m_panningView->installEventFilter(this);
}

void SideMenuController::toggleLeftView(bool animated)
{
    if (m_open)
        closeLeftView(animated);
    else
        openLeftView(animated);
}

void SideMenuController::openLeftView(bool animated, std::function<void(bool)> completion)
{
    slide(true, animated, std::move(completion));
}

void SideMenuController::closeLeftView(bool animated, std::function<void(bool)> completion)
{
    slide(false, animated, std::move(completion));
}

void SideMenuController::slide(bool open, bool animated, std::function<void(bool)> completion)
{
    // The state changes at once, before any animation runs, so isLeftViewOpen() and placeCenter()
    // already see the target.
    m_open = open;
    QWidget* container = viewIfLoaded();
    // Before the view is loaded only the state is recorded, and the completion runs at once with
    // true.
    if (!container || !m_center) {
        if (completion)
            completion(true);
        return;
    }
    if (m_left && open)
        m_left->viewIfLoaded()->show();
    m_tapCatcher->setVisible(open);
    QRect target = m_center->view()->geometry();
    // Only the x changes; with m_leftSize 260 an open slide targets x 260 and a close slide
    // targets x 0.
    target.moveLeft(open ? m_leftSize : 0);
    // The guard skips the final layout if the controller is destroyed before the animation ends.
    QPointer<SideMenuController> self(this);
    Animation::moveTo(m_center->view(), target, animated ? kSlideMs : 0,
        [self, completion = std::move(completion)](bool finished) {
            if (self)
                self->layout();
            if (completion)
                completion(finished);
        });
    m_shadow->raise();
    m_center->view()->raise();
    m_tapCatcher->raise();
    // Places the shadow and cover at the centre's current x; the animation's completion lays out
    // again at the end.
    layout();
}

void SideMenuController::layout()
{
    QWidget* container = viewIfLoaded();
    if (!container)
        return;
    const int width = container->width();
    const int height = container->height();
    if (m_left)
        m_left->view()->setGeometry(0, 0, m_leftSize, height);
    if (!m_center)
        return;
    QWidget* center = m_center->view();
    // A slide in progress keeps its x; otherwise the centre sits at rest.
    const int x = center->x();
    // The centre always keeps the container's full width, so when open it reaches past the right
    // edge by the menu's width.
    center->setGeometry(x, 0, width, height);
    placeCenter(x);
}

void SideMenuController::placeCenter(int x)
{
    QWidget* center = m_center->view();
    SideMenuShadow shadow;
    if (m_delegate)
        m_delegate->configureSlidingViewShadow(shadow, QRect(QPoint(0, 0), center->size()));
    auto* strip = static_cast<ShadowStrip*>(m_shadow);
    strip->shadow = shadow;
    // With radius 2.5, spread is ceil(7.5) = 8, an 8 px strip whose right edge meets the centre's
    // left edge.
    const int spread = int(std::ceil(shadow.radius * 3));
    // Example: x 260, spread 8, offset (-2, 0) puts the strip at x 250 to 258.
    strip->setGeometry(x - spread + int(shadow.offset.x()), int(shadow.offset.y()), spread, center->height());
    strip->setVisible(spread > 0);
    strip->update();
    // The cover tracks the centre's geometry, so it covers exactly the centre during drags and
    // slides.
    m_tapCatcher->setGeometry(center->geometry());
    if (m_left && m_left->viewIfLoaded())
        m_left->viewIfLoaded()->setVisible(m_open || x > 0);
}

bool SideMenuController::eventFilter(QObject* watched, QEvent* event)
{
    // Events on any other watched object, or before the view and centre exist, pass through
    // untouched.
    if (watched != m_panningView || !m_center || !isViewLoaded())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_panning = false;
            // Global coordinates keep dx independent of where the panning view itself sits.
            m_pressPosition = mouse->globalPosition().toPoint();
            m_pressCenterX = m_center->view()->x();
        }
        return false;
    }
    case QEvent::MouseMove: {
        if (!m_pressed)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int dx = mouse->globalPosition().toPoint().x() - m_pressPosition.x();
        // Until the threshold is passed the event goes on to the panning view, so plain clicks on
        // it still work.
        if (!m_panning && qAbs(dx) < kPanThreshold)
            return false;
        m_panning = true;
        if (m_left)
            m_left->view()->show();
        // Example: a press at centre x 0 dragged 300 px right with m_leftSize 260 stops at 260; a
        // press at 260 dragged 50 px left gives 210.
        const int x = qBound(0, m_pressCenterX + dx, m_leftSize);
        m_center->view()->move(x, 0);
        placeCenter(x);
        // Consuming the move keeps the panning view from acting on the drag.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        const bool wasPanning = m_panning;
        m_pressed = false;
        m_panning = false;
        // A release that ends a plain click passes through.
        if (!wasPanning)
            return false;
        // The drag settles by the halfway point: with m_leftSize 260, x 140 opens and x 130
        // closes.
        slide(m_center->view()->x() > m_leftSize / 2, true, {});
        return true;
    }
    default:
        return false;
    }
}

} // namespace platform
