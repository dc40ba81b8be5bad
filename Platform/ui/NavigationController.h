#pragma once

#include <QList>
#include <QPointer>

#include "ViewController.h"

namespace platform {

class NavigationBar;
class Toolbar;

// A stack of screens under a navigation bar, with an optional toolbar at the
// bottom showing the top screen's toolbar items. Pushing and popping give the
// screens involved their appearance callbacks while the controller is shown.
// The controller owns the screens on its stack; a screen that leaves the
// stack is deleted later unless the caller takes it (setParent) first.
class NavigationController : public ViewController
{
    Q_OBJECT
public:
    explicit NavigationController(ViewController* rootViewController = nullptr, QObject* parent = nullptr);

    QList<ViewController*> viewControllers() const;
    void setViewControllers(const QList<ViewController*>& controllers, bool animated = false);
    void pushViewController(ViewController* controller, bool animated);
    ViewController* popViewController(bool animated);
    QList<ViewController*> popToRootViewController(bool animated);
    QList<ViewController*> popToViewController(ViewController* controller, bool animated);
    ViewController* topViewController() const;
    // The screen presented over this one, else the top screen.
    ViewController* visibleViewController();

    NavigationBar* navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    Toolbar* toolbar();
    bool isToolbarHidden() const { return m_toolbarHidden; }
    void setToolbarHidden(bool hidden, bool animated = false);

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QList<ViewController*> childrenForAppearance() const override;

private:
    enum class Direction { Push, Pop, Replace };
    void transition(ViewController* from, ViewController* to, const QList<ViewController*>& removed,
        Direction direction, bool animated);
    void updateBars();
    void layoutContent();
    bool isShown() const;
    // Escape leaves the top screen as its escape item or the back button
    // does; false when the screen has neither.
    bool escapePressed();

    QList<QPointer<ViewController>> m_stack;
    QWidget* m_content = nullptr;
    NavigationBar* m_bar = nullptr;
    Toolbar* m_toolbar = nullptr;
    bool m_barHidden = false;
    bool m_toolbarHidden = true;
};

} // namespace platform
