#pragma once

#include "ui/ViewController.h"

// The root screen of the window on an external display: it holds the movie
// view and never rotates.
class VLCExternalDisplayController : public platform::ViewController
{
    Q_OBJECT
public:
    using platform::ViewController::ViewController;

    bool shouldAutorotate() const { return false; }
};
