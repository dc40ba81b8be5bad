#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QWidget;

// The keys typed into a window while a document opens: held from the moment
// it is asked for until its screen is on show, then handed, in the order
// typed, to what has the focus; dropped when no screen comes. Nothing in the
// window sees them meanwhile, its shortcuts included. Main thread only.
class HeldKeys : public QObject
{
    Q_OBJECT
public:
    explicit HeldKeys(QObject* parent = nullptr);
    ~HeldKeys() override;

    // Holds the keys of `window` from now on.
    void hold(QWidget* window);
    // Hands the keys held to the window's focus and holds no more.
    void release();
    // Holds no more, the keys held dropped.
    void drop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inWindow(QObject* object) const;

    QPointer<QWidget> m_window;
    bool m_holding = false;
    std::vector<std::unique_ptr<QKeyEvent>> m_keys;
};
