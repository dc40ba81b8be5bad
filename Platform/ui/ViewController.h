#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace platform {

class BarButtonItem;
class NavigationController;
class NavigationItem;

// One screen: a lazily built view (loadView() then viewDidLoad(), once), the
// appearance callbacks, containment of child screens, and modal presentation
// with a chain of presented screens.
//
// Ownership: a presented screen without a QObject parent becomes the
// presenter's child and is deleted after its dismissal; likewise a navigation
// controller owns the screens on its stack.
class ViewController : public QObject
{
    Q_OBJECT
public:
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The view, built on first use.
    QWidget* view();
    QWidget* viewIfLoaded() const { return m_view; }
    bool isViewLoaded() const { return m_view != nullptr; }

    QString title() const { return m_title; }
    void setTitle(const QString& title); // also the navigation item's title
    NavigationItem* navigationItem();

    QList<BarButtonItem*> toolbarItems() const;
    void setToolbarItems(const QList<BarButtonItem*>& items, bool animated = false);

    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated);

    // Containment.
    ViewController* parentViewController() const { return m_parentViewController; }
    QList<ViewController*> childViewControllers() const;
    void addChildViewController(ViewController* child);
    void removeFromParentViewController();
    NavigationController* navigationController() const;

    // Presentation. Screens are presented by the outermost screen of their
    // containment; a screen that already presents one refuses a second. A
    // presented screen is modal: until it is dismissed nothing behind it in
    // its window takes focus, keys or clicks. The presenter always takes
    // ownership: a screen it refuses is deleted unless something owns it.
    ViewController* presentedViewController() const { return m_presented; }
    ViewController* presentingViewController() const;
    bool presentViewController(
        ViewController* controller, bool animated, std::function<void()> completion = {});
    // Dismisses what this screen (or its outermost container) presents, or
    // this screen itself when it is presented; screens presented above go too.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    // The last screen of the presentation chain starting here (this one when
    // nothing is presented).
    ViewController* topPresentedViewController();

    AppearanceState appearanceState() const { return m_appearanceState; }
    bool isVisible() const { return m_appearanceState == AppearanceState::Appeared; }

    // Appearance transitions, driven by containers, windows and presentation.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

signals:
    void toolbarItemsChanged();
    void viewLoaded();
    // After viewDidAppear(): the screen is on show and has given the focus.
    void appeared();

protected:
    // Builds the view; the default is an empty View in the theme's background.
    virtual void loadView();
    // Replaces the view (from loadView()).
    void setView(QWidget* view);
    virtual void viewDidLoad() { }
    virtual void viewWillAppear(bool animated) { }
    virtual void viewDidAppear(bool animated) { }
    virtual void viewWillDisappear(bool animated) { }
    virtual void viewDidDisappear(bool animated) { }
    // The children whose appearance follows this screen's; all by default.
    virtual QList<ViewController*> childrenForAppearance() const;

private:
    ViewController* outermost();
    void dismissPresented(bool animated, std::function<void()> completion);
    // Disables what lies behind this presented screen's view in its window;
    // uncover() enables it again.
    void coverSiblings(QWidget* host);
    void uncover();

    QPointer<QWidget> m_view;
    bool m_loadingView = false;
    QString m_title;
    NavigationItem* m_navigationItem = nullptr;
    QList<QPointer<BarButtonItem>> m_toolbarItems;
    bool m_editing = false;
    QPointer<ViewController> m_parentViewController;
    QList<QPointer<ViewController>> m_children;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
    QList<QPointer<QWidget>> m_covered; // disabled while this screen is presented
    AppearanceState m_appearanceState = AppearanceState::Disappeared;
    bool m_animatedTransition = false;
};

} // namespace platform
