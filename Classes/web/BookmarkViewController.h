#pragma once

#include <QPointer>

#include "ui/ViewController.h"

class DownloaderViewController;
class QListWidget;

// The bookmark list: a row per bookmark (title and address) that opens it in
// the browser and can be deleted; on the phone layout also a "Done" button
// and an "Add Bookmark" row for the page shown.
class BookmarkViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit BookmarkViewController(QObject* parent = nullptr);

    void setBrowserDelegate(DownloaderViewController* browser);

    int numberOfRows() const;
    bool hasAddRow() const;
    void reloadData();
    void didSelectRow(int row);
    void commitDelete(int row); // a bookmark row
    void commitInsert(); // the "Add Bookmark" row
    void backClicked();
    QListWidget* bookmarkTableView() const { return m_table; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void dismiss();

    QPointer<DownloaderViewController> m_browserDelegate;
    QListWidget* m_table = nullptr;
};
