#pragma once

#include <QPointer>

#include "View.h"
#include "ViewController.h"

namespace platform {

// The application's one main window, holding the root screen. Its showing,
// hiding, minimising and restoring make the application active or resign.
class Window : public View
{
    Q_OBJECT
public:
    explicit Window(QWidget* parent = nullptr);
    ~Window() override;

    ViewController* rootViewController() const { return m_root; }
    // The window takes the screen when the screen has no owner.
    void setRootViewController(ViewController* controller);

    // Becomes the application's main window and is shown.
    void makeKeyAndVisible();

protected:
    bool event(QEvent* event) override;
    // The main window closes only when the application may end.
    void closeEvent(QCloseEvent* event) override;
    void layoutSubviews() override;

private:
    QPointer<ViewController> m_root;
    bool m_rootAppeared = false;
};

} // namespace platform
