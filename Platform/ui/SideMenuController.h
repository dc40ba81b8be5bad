#pragma once

#include <functional>

#include <QColor>
#include <QPointF>
#include <QPointer>
#include <QRect>

#include "DelegatePointer.h"
#include "ViewController.h"

namespace platform {

// The shadow drawn along the sliding centre view's left edge.
struct SideMenuShadow
{
    qreal radius = 0; // 0: no shadow
    qreal opacity = 0;
    QColor color = Qt::black;
    QPointF offset;
};

class SideMenuControllerDelegate
{
public:
    virtual ~SideMenuControllerDelegate() = default;
    // Lets the delegate choose the shadow of the sliding view (given its bounds).
    virtual void configureSlidingViewShadow(SideMenuShadow& shadow, const QRect& bounds) { }
};

// A side menu that slides in from the left under the centre screen: the
// centre moves right by the left side's width. While the menu is open the
// centre takes no input except a click, which closes the menu; dragging on
// the panning view (the centre's navigation bar) moves the menu.
class SideMenuController : public ViewController
{
    Q_OBJECT
public:
    SideMenuController(
        ViewController* centerController, ViewController* leftController, QObject* parent = nullptr);

    ViewController* centerController() const { return m_center; }
    ViewController* leftController() const { return m_left; }

    SideMenuControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(SideMenuControllerDelegate* delegate);

    // The width of the left side view.
    int leftSize() const { return m_leftSize; }
    void setLeftSize(int width);

    bool isLeftViewOpen() const { return m_open; }
    void toggleLeftView(bool animated = true);
    // Completions run when the slide ends (at once with animations off).
    void openLeftView(bool animated, std::function<void(bool)> completion = {});
    void closeLeftView(bool animated, std::function<void(bool)> completion = {});

    // The widget on which a drag opens or closes the menu.
    void setPanningView(QWidget* view);

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void slide(bool open, bool animated, std::function<void(bool)> completion);
    void layout();
    void placeCenter(int x);

    QPointer<ViewController> m_center;
    QPointer<ViewController> m_left;
    DelegatePointer<SideMenuControllerDelegate> m_delegate;
    int m_leftSize = 260;
    bool m_open = false;
    QWidget* m_shadow = nullptr;
    QWidget* m_tapCatcher = nullptr;
    QPointer<QWidget> m_panningView;
    bool m_panning = false;
    bool m_pressed = false;
    QPoint m_pressPosition;
    int m_pressCenterX = 0;
};

} // namespace platform
