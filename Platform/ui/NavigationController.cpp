/*
 * Keeps a stack of child ViewControllers and shows the top one in a content area between a
 * NavigationBar and a Toolbar. Push, pop and set calls edit the stack and then call transition.
 * transition sends appearance calls while the view is shown, places the new top's view, refreshes
 * the bar and the toolbar from the top screen, and then slides the views or finishes at once. The
 * stack holds QPointers, so a deleted screen drops out of viewControllers and topViewController.
 * Before the view loads, transition only detaches removed screens, and loadView places the top
 * screen later.
 */
#include "NavigationController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

#include "Animation.h"
#include "NavigationBar.h"
#include "NavigationItem.h"
#include "Theme.h"
#include "Toolbar.h"
#include "View.h"
#include "foundation/LivePointers.h"

namespace platform {

namespace {
constexpr int kSlideMs = 300;

QString backTitleFor(ViewController* controller)
{
    NavigationItem* item = controller->navigationItem();
    // Precedence: the previous screen's back item title, then its own title, then a translated
    // "Back".
    if (BarButtonItem* back = item->backBarButtonItem())
        return back->title();
    const QString title = item->title();
    return title.isEmpty() ? NavigationController::tr("Back") : title;
}
} // namespace

NavigationController::NavigationController(ViewController* rootViewController, QObject* parent)
    : ViewController(parent)
{
    if (rootViewController)
        setViewControllers({rootViewController}, false);
}

void NavigationController::loadView()
{
    // The bar, content area and toolbar are children of this view, and their geometry comes from
    // layoutContent through the layout handler.
    auto* view = new View;
    view->setBackgroundColor(Theme::current().backgroundColor);
    m_bar = new NavigationBar(view);
    m_content = new QWidget(view);
    m_content->setObjectName(QStringLiteral("navigationContent"));
    m_toolbar = new Toolbar(view);
    m_toolbar->setVisible(!m_toolbarHidden);
    m_bar->setVisible(!m_barHidden);
    connect(m_bar, &NavigationBar::backClicked, this, [this] { popViewController(true); });
    connect(m_bar, &NavigationBar::heightChanged, this, &NavigationController::layoutContent);
    view->setLayoutHandler([this] { layoutContent(); });
    // Escape reaches the controller when no widget of the screen took it.
    view->installEventFilter(this);
    setView(view);
    // Screens pushed before the view existed.
    if (ViewController* top = topViewController()) {
        QWidget* shown = top->view();
        shown->setParent(m_content);
        shown->show();
    }
    updateBars();
    layoutContent();
}

bool NavigationController::eventFilter(QObject* watched, QEvent* event)
{
    // Only events for the controller's own view, that is keys no widget of the screen accepted,
    // are looked at; Escape must come with no modifier at all.
    if (watched == viewIfLoaded() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && escapePressed())
            return true;
        // Alt+Left goes back, where no widget of the screen took it.
        if (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier && !m_barHidden
            && !m_bar->backButton()->isHidden()) {
            m_bar->backButton()->click();
            return true;
        }
    }
    return ViewController::eventFilter(watched, event);
}

bool NavigationController::escapePressed()
{
    ViewController* top = topViewController();
    if (!top || m_barHidden)
        return false;
    if (BarButtonItem* item = top->navigationItem()->escapeItem()) {
        if (item->isEnabled())
            item->trigger();
        // An escape item consumes Escape even when disabled, so Escape never falls through to the
        // back button.
        return true;
    }
    if (m_bar->backButton()->isHidden())
        return false;
    m_bar->backButton()->click();
    return true;
}

NavigationBar* NavigationController::navigationBar()
{
    // Called for its effect of loading the view, so m_bar exists before it is returned.
    view();
    return m_bar;
}

Toolbar* NavigationController::toolbar()
{
    view();
    return m_toolbar;
}

QList<ViewController*> NavigationController::viewControllers() const
{
    return livePointers(m_stack);
}

ViewController* NavigationController::topViewController() const
{
    // Searched from the end, skipping entries nulled by deleted screens.
    for (auto it = m_stack.crbegin(); it != m_stack.crend(); ++it) {
        if (*it)
            return *it;
    }
    return nullptr;
}

ViewController* NavigationController::visibleViewController()
{
    if (ViewController* presented = presentedViewController())
        return presented->topPresentedViewController();
    return topViewController();
}

QList<ViewController*> NavigationController::childrenForAppearance() const
{
    ViewController* top = topViewController();
    // Only the top screen takes part in appearance forwarding.
    return top ? QList<ViewController*> {top} : QList<ViewController*> {};
}

bool NavigationController::isShown() const
{
    return appearanceState() == AppearanceState::Appeared || appearanceState() == AppearanceState::Appearing;
}

void NavigationController::pushViewController(ViewController* controller, bool animated)
{
    // A controller already on the stack is not pushed again.
    if (!controller || viewControllers().contains(controller))
        return;
    ViewController* from = topViewController();
    addChildViewController(controller);
    m_stack.append(controller);
    transition(from, controller, {}, Direction::Push, animated);
}

ViewController* NavigationController::popViewController(bool animated)
{
    const QList<ViewController*> controllers = viewControllers();
    // The root is never popped: with fewer than two screens there is nothing to return.
    if (controllers.size() < 2)
        return nullptr;
    const QList<ViewController*> popped
        = popToViewController(controllers.at(controllers.size() - 2), animated);
    // Only one screen is removed here, the old top, so it is the first entry.
    return popped.isEmpty() ? nullptr : popped.first();
}

QList<ViewController*> NavigationController::popToRootViewController(bool animated)
{
    const QList<ViewController*> controllers = viewControllers();
    if (controllers.isEmpty())
        return {};
    return popToViewController(controllers.first(), animated);
}

QList<ViewController*> NavigationController::popToViewController(ViewController* controller, bool animated)
{
    const QList<ViewController*> controllers = viewControllers();
    const int index = controllers.indexOf(controller);
    // Example: for stack A,B,C,D, popToViewController(B) removes C and D, keeps A,B and
    // transitions from D; a missing controller or the current top removes nothing.
    if (index < 0 || index == controllers.size() - 1)
        return {};
    ViewController* from = controllers.last();
    const QList<ViewController*> removed = controllers.mid(index + 1);
    // Rebuilt from the live list, so null entries are dropped as well.
    m_stack.clear();
    for (ViewController* kept : controllers.mid(0, index + 1))
        m_stack.append(kept);
    transition(from, controller, removed, Direction::Pop, animated);
    return removed;
}

void NavigationController::setViewControllers(const QList<ViewController*>& controllers, bool animated)
{
    ViewController* from = topViewController();
    QList<ViewController*> removed;
    for (ViewController* old : viewControllers()) {
        if (!controllers.contains(old))
            removed.append(old);
    }
    m_stack.clear();
    for (ViewController* controller : controllers) {
        // Null and repeated entries are skipped, keeping the first: [A,B,A] becomes A,B.
        if (!controller || m_stack.contains(controller))
            continue;
        addChildViewController(controller);
        m_stack.append(controller);
    }
    ViewController* to = topViewController();
    const bool wasPush = from && !controllers.contains(from);
    // Push is chosen when the old top is not in the new list; otherwise Replace, which never
    // slides. Example: [A,B] to [A,B,C] keeps B, so it is Replace.
    transition(from, to, removed, wasPush ? Direction::Push : Direction::Replace, animated);
}

void NavigationController::transition(ViewController* from, ViewController* to,
    const QList<ViewController*>& removed, Direction direction, bool animated)
{
    const bool shown = isShown();
    const bool changes = from != to;
    if (!isViewLoaded()) {
        // Nothing on screen yet: the top's view is placed when the view loads.
        for (ViewController* gone : removed) {
            gone->removeFromParentViewController();
            // Deleted only when this controller is the QObject parent; screens owned elsewhere
            // survive.
            if (gone->parent() == this)
                gone->deleteLater();
        }
        return;
    }
    // Appearance calls are sent only when the top changes while the view is shown, and the same
    // pair of conditions gates the matching end calls in finish.
    if (changes && shown) {
        if (from)
            from->beginAppearanceTransition(false, animated);
        if (to)
            to->beginAppearanceTransition(true, animated);
    }
    // A leaving screen still reaches its navigation controller while it is
    // told it will disappear (to show the bar it hid, say); it leaves after.
    for (ViewController* gone : removed)
        gone->removeFromParentViewController();
    QWidget* toView = to ? to->view() : nullptr;
    if (toView) {
        toView->setParent(m_content);
        toView->setGeometry(m_content->rect());
        toView->show();
        // Raised so that, on a push, the incoming view slides in over the old one.
        toView->raise();
    }
    updateBars();
    layoutContent();

    // Guards are needed because finish may run when the slide ends, by which time any of these may
    // be deleted.
    QPointer<NavigationController> self(this);
    QPointer<ViewController> fromGuard(from);
    QPointer<ViewController> toGuard(to);
    QList<QPointer<ViewController>> removedGuards;
    for (ViewController* gone : removed)
        removedGuards.append(gone);
    auto finish = [self, fromGuard, toGuard, removedGuards, changes, shown](bool) {
        if (!self)
            return;
        // The keyboard stays with the stack: when it was on the screen that
        // goes (or nowhere), the screen shown takes it, so that its keys
        // (Escape above all) reach it.
        const QWidget* focused = QApplication::focusWidget();
        const bool keyboardHere
            = !focused || (self->viewIfLoaded() && self->viewIfLoaded()->isAncestorOf(focused));
        // The old view is hidden only when it differs from the new top, as with setViewControllers
        // keeping the same top.
        if (fromGuard && fromGuard != toGuard && fromGuard->viewIfLoaded())
            fromGuard->viewIfLoaded()->hide();
        if (changes && shown) {
            if (fromGuard)
                fromGuard->endAppearanceTransition();
            if (toGuard)
                toGuard->endAppearanceTransition();
        }
        QWidget* toView = toGuard ? toGuard->viewIfLoaded() : nullptr;
        // A field of the screen's own in the bar (its title view) keeps it.
        QWidget* now = QApplication::focusWidget();
        // Focus moves only after a change while shown, only when it was in this view or nowhere,
        // and only when it is not already in the new screen or in the bar.
        if (changes && shown && keyboardHere && toView && toView->isVisible() && !toView->isAncestorOf(now)
            && !(self->m_bar && self->m_bar->isAncestorOf(now)))
            toView->setFocus(Qt::OtherFocusReason);
        for (const auto& gone : removedGuards) {
            if (gone && gone->parent() == self)
                gone->deleteLater();
        }
    };

    const bool slide
        = animated && changes && from && to && direction != Direction::Replace && Animation::enabled();
    if (!slide) {
        finish(true);
        return;
    }
    const QRect home = m_content->rect();
    QWidget* fromView = from->view();
    if (direction == Direction::Push) {
        // Push: the new view starts one content width to the right and moves to home.
        toView->setGeometry(home.translated(home.width(), 0));
        Animation::moveTo(toView, home, kSlideMs, finish);
    } else {
        toView->setGeometry(home);
        // Pop: the new view sits at home while the old view, raised above it, moves out to the
        // right.
        fromView->raise();
        Animation::moveTo(fromView, home.translated(home.width(), 0), kSlideMs, finish);
    }
}

void NavigationController::updateBars()
{
    if (!m_bar)
        return;
    const QList<ViewController*> controllers = viewControllers();
    ViewController* top = controllers.isEmpty() ? nullptr : controllers.last();
    const QString backTitle
        = controllers.size() > 1 ? backTitleFor(controllers.at(controllers.size() - 2)) : QString();
    m_bar->setTopItem(top ? top->navigationItem() : nullptr, backTitle);
    for (ViewController* controller : controllers)
        disconnect(controller, &ViewController::toolbarItemsChanged, this, nullptr);
    if (top) {
        connect(top, &ViewController::toolbarItemsChanged, this,
            [this, top] { m_toolbar->setItems(top->toolbarItems()); });
        m_toolbar->setItems(top->toolbarItems());
    } else {
        m_toolbar->setItems({});
    }
}

void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    // Stored even before the bar exists, so loadView applies it.
    m_barHidden = hidden;
    if (m_bar) {
        m_bar->setVisible(!hidden);
        layoutContent();
    }
}

void NavigationController::setToolbarHidden(bool hidden, bool)
{
    // Stored even before the toolbar exists, so loadView applies it.
    m_toolbarHidden = hidden;
    if (m_toolbar) {
        m_toolbar->setVisible(!hidden);
        layoutContent();
    }
}

void NavigationController::layoutContent()
{
    QWidget* container = viewIfLoaded();
    if (!container || !m_bar)
        return;
    const int width = container->width();
    const int height = container->height();
    const int barHeight = m_barHidden ? 0 : m_bar->preferredHeight();
    const int toolbarHeight = m_toolbarHidden ? 0 : Toolbar::kHeight;
    m_bar->setGeometry(0, 0, width, barHeight);
    m_toolbar->setGeometry(0, height - toolbarHeight, width, toolbarHeight);
    // Example: a 600-tall view with a 44 bar and a hidden toolbar gets content at y 44, 556 tall;
    // qMax keeps the height at 0 when the bars don't fit.
    m_content->setGeometry(0, barHeight, width, qMax(0, height - barHeight - toolbarHeight));
    if (ViewController* top = topViewController()) {
        if (QWidget* shown = top->viewIfLoaded())
            shown->setGeometry(m_content->rect());
    }
}

} // namespace platform
