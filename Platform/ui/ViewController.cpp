/*
 * Screens build their view lazily, hold child screens in a containment tree, and present other
 * screens modally. Presentation always starts from the outermost container. It links m_presented
 * and m_presenting, moves the presented view onto the presenter's window, disables the other
 * widgets there and slides the view in. Dismissal unlinks the whole chain above the presenter at
 * once and re-enables what was covered. It then slides the top view away and deletes the chain
 * members the presenter owns. Each screen's appearance is a four-state machine, begun and ended
 * recursively through its children.
 */
#include "ViewController.h"

#include <QEvent>
#include <QLoggingCategory>
#include <QWidget>

#include "Animation.h"
#include "BarButtonItem.h"
#include "NavigationController.h"
#include "NavigationItem.h"
#include "Theme.h"
#include "View.h"
#include "foundation/LivePointers.h"

Q_LOGGING_CATEGORY(lcViewController, "folivant.ui.viewcontroller")

namespace platform {

namespace {
// Marks views that cover their host; the host's filter keeps them sized to the host's rect.
const char* const kPresentedProperty = "platform_presented";
const char* const kHostProperty = "platform_presentationHost";
constexpr int kPresentationMs = 300;

// Keeps the presented views of a host widget covering the whole host.
class PresentationHost : public QObject
{
public:
    static void install(QWidget* host)
    {
        // The property guard keeps a host to one filter. The filter is the host's child, so it
        // goes with the host.
        if (host->property(kHostProperty).toBool())
            return;
        host->setProperty(kHostProperty, true);
        host->installEventFilter(new PresentationHost(host));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            auto* host = static_cast<QWidget*>(watched);
            for (QObject* child : host->children()) {
                if (child->isWidgetType() && child->property(kPresentedProperty).toBool())
                    static_cast<QWidget*>(child)->setGeometry(host->rect());
            }
        }
        // Returning false lets the host still handle its own resize.
        return false;
    }

private:
    explicit PresentationHost(QObject* parent)
        : QObject(parent)
    {
    }
};
} // namespace

ViewController::ViewController(QObject* parent)
    : QObject(parent)
{
}

ViewController::~ViewController()
{
    // Re-enables the widgets this screen disabled in its window.
    uncover();
    // The presenter's link is cleared only if it still points at this screen.
    if (m_presenting && m_presenting->m_presented == this)
        m_presenting->m_presented = nullptr;
    if (m_presented)
        m_presented->m_presenting = nullptr;
    if (m_parentViewController)
        m_parentViewController->m_children.removeAll(this);
    delete m_view;
}

QWidget* ViewController::view()
{
    // m_loadingView stops a call to view() from inside loadView() from recursing; that call gets
    // null.
    if (!m_view && !m_loadingView) {
        m_loadingView = true;
        loadView();
        if (!m_view)
            setView(new View);
        m_loadingView = false;
        // Runs after the flag is cleared, so viewDidLoad() may call view() and gets the built
        // view.
        viewDidLoad();
        emit viewLoaded();
    }
    return m_view;
}

void ViewController::loadView()
{
    auto* view = new View;
    view->setBackgroundColor(Theme::current().backgroundColor);
    setView(view);
}

void ViewController::setView(QWidget* view)
{
    if (m_view == view)
        return;
    delete m_view;
    m_view = view;
}

void ViewController::setTitle(const QString& title)
{
    m_title = title;
    navigationItem()->setTitle(title);
}

NavigationItem* ViewController::navigationItem()
{
    if (!m_navigationItem) {
        m_navigationItem = new NavigationItem(this);
        // The item is created on first use and takes the current title.
        m_navigationItem->setTitle(m_title);
    }
    return m_navigationItem;
}

QList<BarButtonItem*> ViewController::toolbarItems() const
{
    return livePointers(m_toolbarItems);
}

void ViewController::setToolbarItems(const QList<BarButtonItem*>& items, bool)
{
    m_toolbarItems.clear();
    for (BarButtonItem* item : items) {
        if (!item)
            continue;
        // Items with no parent are adopted; items owned elsewhere stay with their owner.
        if (!item->parent())
            item->setParent(this);
        m_toolbarItems.append(item);
    }
    emit toolbarItemsChanged();
}

void ViewController::setEditing(bool editing, bool)
{
    m_editing = editing;
}

QList<ViewController*> ViewController::childViewControllers() const
{
    return livePointers(m_children);
}

void ViewController::addChildViewController(ViewController* child)
{
    // Null, self and an existing child are ignored.
    if (!child || child == this || child->m_parentViewController == this)
        return;
    // Detaches the child from any earlier container first.
    child->removeFromParentViewController();
    child->m_parentViewController = this;
    m_children.append(child);
    if (!child->parent())
        child->setParent(this);
}

void ViewController::removeFromParentViewController()
{
    if (!m_parentViewController)
        return;
    m_parentViewController->m_children.removeAll(this);
    m_parentViewController = nullptr;
}

NavigationController* ViewController::navigationController() const
{
    // The nearest navigation ancestor wins.
    for (ViewController* parent = m_parentViewController; parent; parent = parent->m_parentViewController) {
        if (auto* navigation = qobject_cast<NavigationController*>(parent))
            return navigation;
    }
    return nullptr;
}

QList<ViewController*> ViewController::childrenForAppearance() const
{
    return childViewControllers();
}

ViewController* ViewController::outermost()
{
    ViewController* controller = this;
    while (controller->m_parentViewController)
        controller = controller->m_parentViewController;
    return controller;
}

ViewController* ViewController::presentingViewController() const
{
    const ViewController* controller = this;
    // Any screen inside a presented container reports that container's presenter.
    while (controller->m_parentViewController)
        controller = controller->m_parentViewController;
    return controller->m_presenting;
}

ViewController* ViewController::topPresentedViewController()
{
    ViewController* controller = outermost();
    while (controller->m_presented)
        controller = controller->m_presented;
    return controller;
}

bool ViewController::presentViewController(
    ViewController* controller, bool animated, std::function<void()> completion)
{
    ViewController* presenter = outermost();
    // A screen already presented somewhere is refused.
    if (!controller || controller == presenter || controller->m_presenting) {
        qCWarning(lcViewController) << "refused to present a screen that is already shown";
        return false;
    }
    if (presenter->m_presented) {
        qCWarning(lcViewController) << "refused to present over a screen that already presents one";
        // A refused screen with no owner is deleted.
        if (!controller->parent())
            controller->deleteLater();
        return false;
    }
    presenter->m_presented = controller;
    controller->m_presenting = presenter;
    if (!controller->parent())
        controller->setParent(presenter);

    // view() builds the presenter's view if needed. The presented view becomes a child of that
    // view's window.
    QWidget* host = presenter->view()->window();
    PresentationHost::install(host);
    QWidget* shown = controller->view();
    shown->setParent(host);
    shown->setProperty(kPresentedProperty, true);
    shown->setGeometry(host->rect());
    // An animated presentation starts just below the host's bottom edge and slides up to the
    // host's rect.
    if (animated && Animation::enabled())
        shown->move(0, host->height());
    shown->raise();
    shown->show();
    // Called after show(). coverSiblings() skips this screen's own view, so only what lies behind
    // is disabled.
    controller->coverSiblings(host);
    shown->setFocus();

    presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    // Either screen may be destroyed before the move finishes, so the lambda checks QPointers.
    QPointer<ViewController> guardPresenter(presenter);
    QPointer<ViewController> guardPresented(controller);
    Animation::moveTo(shown, host->rect(), animated ? kPresentationMs : 0,
        [guardPresenter, guardPresented, completion = std::move(completion)](bool) {
            if (guardPresented)
                guardPresented->endAppearanceTransition();
            if (guardPresenter)
                guardPresenter->endAppearanceTransition();
            if (completion)
                completion();
        });
    return true;
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    ViewController* root = outermost();
    // If the root presents, it dismisses its chain. Otherwise the root's own presenter dismisses
    // the root. Example: A presents B, and B presents C. From C the presenter is B, and only C
    // goes.
    ViewController* presenter = root->m_presented ? root : root->m_presenting.data();
    if (!presenter) {
        if (completion)
            completion();
        return;
    }
    presenter->dismissPresented(animated, std::move(completion));
}

void ViewController::dismissPresented(bool animated, std::function<void()> completion)
{
    QList<QPointer<ViewController>> chain;
    // The chain runs upward from the first presented screen to the top one.
    for (ViewController* controller = m_presented; controller; controller = controller->m_presented)
        chain.append(controller);
    if (chain.isEmpty()) {
        if (completion)
            completion();
        return;
    }
    // Unlink at once, so the chain already reads as dismissed while the last
    // screen slides away.
    for (const auto& controller : chain) {
        controller->m_presenting = nullptr;
        controller->m_presented = nullptr;
    }
    m_presented = nullptr;
    // What lies behind takes input again at once, as the chain slides away.
    for (qsizetype i = chain.size() - 1; i >= 0; --i)
        chain.at(i)->uncover();

    QPointer<ViewController> top = chain.last();
    QPointer<ViewController> presenter(this);
    top->beginAppearanceTransition(false, animated);
    beginAppearanceTransition(true, animated);
    // Only the top view animates away; the views beneath it hide at once.
    for (const auto& controller : chain) {
        if (controller != top && controller->m_view)
            controller->m_view->hide();
    }

    auto finish = [chain, top, presenter, completion = std::move(completion)](bool) {
        if (top)
            top->endAppearanceTransition();
        if (presenter)
            presenter->endAppearanceTransition();
        for (const auto& controller : chain) {
            if (!controller)
                continue;
            if (QWidget* shown = controller->m_view) {
                shown->hide();
                shown->setProperty(kPresentedProperty, false);
                // The view leaves the host window, so the host's filter no longer sizes it.
                shown->setParent(nullptr);
            }
            // Screens owned by anything other than the presenter survive dismissal.
            if (presenter && controller->parent() == presenter)
                controller->deleteLater();
        }
        if (completion)
            completion();
    };
    QWidget* shown = top->m_view;
    // With no view in a window there is nothing to slide, so finishing is synchronous.
    if (!shown || !shown->parentWidget()) {
        finish(true);
        return;
    }
    // The same rect, moved to start at the host's bottom edge.
    QRect away = shown->geometry();
    away.moveTop(shown->parentWidget()->height());
    Animation::moveTo(
        shown, animated ? away : shown->geometry(), animated ? kPresentationMs : 0, std::move(finish));
}

void ViewController::coverSiblings(QWidget* host)
{
    // Re-enables anything covered before, so the list is not lost.
    uncover();
    for (QObject* child : host->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // Windows of their own (alerts, dialogs) keep their own modality.
        if (!widget || widget == m_view || widget->isWindow() || !widget->isEnabled())
            continue;
        widget->setEnabled(false);
        m_covered.append(widget);
    }
}

void ViewController::uncover()
{
    for (const QPointer<QWidget>& widget : std::as_const(m_covered)) {
        // A QPointer reads null once its widget is gone, so deleted widgets are skipped.
        if (widget)
            widget->setEnabled(true);
    }
    m_covered.clear();
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    if (appearing) {
        // A repeated begin in the same direction is ignored, and so is its recursion.
        if (m_appearanceState == AppearanceState::Appearing || m_appearanceState == AppearanceState::Appeared)
            return;
        view(); // a screen appears with its view built
        m_appearanceState = AppearanceState::Appearing;
        // Kept for the matching did-callback in endAppearanceTransition().
        m_animatedTransition = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearanceState == AppearanceState::Disappearing
            || m_appearanceState == AppearanceState::Disappeared)
            return;
        m_appearanceState = AppearanceState::Disappearing;
        m_animatedTransition = animated;
        viewWillDisappear(animated);
    }
    // Begin recurses through childrenForAppearance(), but end goes through every child. A child
    // not in a transition changes no state at end.
    for (ViewController* child : childrenForAppearance())
        child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    if (m_appearanceState == AppearanceState::Appearing) {
        m_appearanceState = AppearanceState::Appeared;
        viewDidAppear(m_animatedTransition);
        emit appeared();
    } else if (m_appearanceState == AppearanceState::Disappearing) {
        m_appearanceState = AppearanceState::Disappeared;
        viewDidDisappear(m_animatedTransition);
    }
    // Every child in a transition finishes with its container.
    for (ViewController* child : childViewControllers())
        child->endAppearanceTransition();
}

} // namespace platform
