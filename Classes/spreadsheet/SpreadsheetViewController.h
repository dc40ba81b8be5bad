#pragma once

#include "core/DocumentViewController.h"

// The sheet editor's screen: it opens its sheet as the editing context's
// document under the sheet's name, and tells the user once when the sheet's
// formatting sidecar was damaged and set aside.
class SpreadsheetViewController : public DocumentViewController
{
    Q_OBJECT
public:
    explicit SpreadsheetViewController(QObject* parent = nullptr);
    // The editor leaves the editing context to a fresh one.
    ~SpreadsheetViewController() override;

    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;

protected:
    // A damaged sidecar is told once: when the screen appears with a sheet
    // opened before, or when the screen's own open ends.
    void viewDidAppear(bool animated) override;
    void documentDidChange() override;

private:
    void tellOpenNotice();
};
