#pragma once

#include <functional>

#include <QPointer>

#include "ui/ViewController.h"

// The modal panel shown while a cloud sign-in waits for the desktop's
// browser: "Connecting...", and "Cancel", which gives the sign-in up.
class CloudSignInViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit CloudSignInViewController(std::function<void()> cancelled, QObject* parent = nullptr);

    // The cancel button's action, as a click does.
    void cancelClicked();
    // Dismisses the panel once the sign-in is over (at most once).
    void finish();

protected:
    void loadView() override;

private:
    std::function<void()> m_cancelled;
    bool m_finished = false;
};
