#pragma once

#include "HelpSlideshowViewController.h"

// How to bring files in by e-mail, in four pictures.
class EmailUseViewController : public HelpSlideshowViewController
{
    Q_OBJECT

public:
    explicit EmailUseViewController(QObject* parent = nullptr);
};
