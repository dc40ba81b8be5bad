#pragma once

#include <functional>

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include "DelegatePointer.h"

namespace platform {

class GestureRecognizer;

class GestureRecognizerDelegate
{
public:
    virtual ~GestureRecognizerDelegate() = default;
    // Whether a touch that began on `touched` (the view or one of its
    // children) reaches the recognizer.
    virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer* recognizer, QWidget* touched)
    {
        return true;
    }
};

// Watches a view's pointer: a left-button press, its moves and its release
// are one touch sequence, in the view's coordinates. Presses taken by a child
// control never reach the view, and so never reach the recognizer.
class GestureRecognizer : public QObject
{
    Q_OBJECT
public:
    explicit GestureRecognizer(QObject* parent = nullptr);

    QWidget* view() const { return m_view; }
    virtual void addToView(QWidget* view);
    GestureRecognizerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(GestureRecognizerDelegate* delegate) { m_delegate = delegate; }

    virtual void touchesBegan(const QPointF& point) { }
    virtual void touchesMoved(const QPointF& point) { }
    virtual void touchesEnded(const QPointF& point) { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Native and touch gestures reaching the view.
    virtual bool gestureEvent(QEvent* event) { return false; }

private:
    QPointer<QWidget> m_view;
    DelegatePointer<GestureRecognizerDelegate> m_delegate;
    bool m_tracking = false;
};

// A tap: a touch sequence that ends within a few points of where it began.
class TapGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT
public:
    explicit TapGestureRecognizer(std::function<void()> action, QObject* parent = nullptr);

    void touchesBegan(const QPointF& point) override { m_start = point; }
    void touchesEnded(const QPointF& point) override;

private:
    std::function<void()> m_action;
    QPointF m_start;
};

// A pinch on a touchpad or touch screen, reported with its velocity: below 0
// while the fingers close.
class PinchGestureRecognizer : public GestureRecognizer
{
    Q_OBJECT
public:
    explicit PinchGestureRecognizer(std::function<void(double velocity)> action, QObject* parent = nullptr);

    void addToView(QWidget* view) override;

protected:
    bool gestureEvent(QEvent* event) override;

private:
    std::function<void(double)> m_action;
};

} // namespace platform
