#pragma once

#include "core/DocumentViewController.h"

// The grid editor screen. This is its frame: the editing context's sheet;
// the grid, its strips and commands come with the grid editor.
class SpreadsheetViewController : public DocumentViewController
{
    Q_OBJECT
public:
    explicit SpreadsheetViewController(QObject* parent = nullptr);
    // The editor leaves the editing context to a fresh one.
    ~SpreadsheetViewController() override;

    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;
};
