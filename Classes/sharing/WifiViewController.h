#pragma once

#include "SharingScreen.h"

// Switches the Wi-Fi web page on and off and shows how to reach it.
class WifiViewController : public SharingScreen
{
    Q_OBJECT

public:
    explicit WifiViewController(QObject* parent = nullptr);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void switchClicked() override;
};
