#pragma once

#include "core/DocumentViewController.h"

// The painting screen, opened for a new painting: it holds the painting as
// the editing context's document and shows its name; it has no canvas.
class PaintViewController : public DocumentViewController
{
    Q_OBJECT
public:
    explicit PaintViewController(QObject* parent = nullptr);

    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;
};
