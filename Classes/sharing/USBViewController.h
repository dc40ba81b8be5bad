#pragma once

#include "HelpSlideshowViewController.h"

// How to move files over USB, in six pictures.
class USBViewController : public HelpSlideshowViewController
{
    Q_OBJECT

public:
    explicit USBViewController(QObject* parent = nullptr);
};
