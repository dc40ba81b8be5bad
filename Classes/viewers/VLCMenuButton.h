#pragma once

#include <QPushButton>

// A button on the stretchable "menuButton" background (5-point caps).
class VLCMenuButton : public QPushButton
{
    Q_OBJECT
public:
    explicit VLCMenuButton(QWidget* parent = nullptr);
};
