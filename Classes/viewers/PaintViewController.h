#pragma once

#include "core/DocumentViewController.h"

// The painting screen, opened for a new painting. This is its frame: the
// editing context's document; the canvas comes with the painting screen.
class PaintViewController : public DocumentViewController
{
    Q_OBJECT
public:
    explicit PaintViewController(QObject* parent = nullptr);

    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;
};
