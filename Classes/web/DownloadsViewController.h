#pragma once

#include <optional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>

#include "DownloadItem.h"
#include "ui/AlertView.h"
#include "ui/ViewController.h"

class DownloaderViewController;
class QListWidget;
class QListWidgetItem;

namespace platform {
class TableViewCell;
}

// The browser's downloads in two sections, newest first: the unfinished ones
// with a progress bar and a status icon, then the finished ones. A finished
// row opens its file; a failed row offers "Retry" (from the first byte) and
// "Resume"; deleting a row cancels its download or removes its file.
class DownloadsViewController : public platform::ViewController, public platform::AlertViewDelegate
{
    Q_OBJECT
public:
    enum Section { Downloading = 0, Downloaded = 1 };

    explicit DownloadsViewController(QObject* parent = nullptr);
    ~DownloadsViewController() override;

    void setBrowserDelegate(DownloaderViewController* browser);

    // Reads both lists again (on the main thread) and reloads the table
    // unless a row is being edited.
    void refresh();

    int numberOfRowsInSection(int section) const;
    // The record that row `row` of a section shows (the lists newest first).
    DownloadItem itemAt(int section, int row) const;
    // The cell of a row as last reloaded (tests).
    platform::TableViewCell* cellAt(int section, int row) const;

    void didSelectRow(int section, int row);
    void commitDelete(int section, int row);
    void alertViewClickedButtonAtIndex(platform::AlertView* alertView, int buttonIndex) override;
    void doneClicked();
    void openFolderClicked();

    // The finished record's file when it is a file (or symlink) right inside
    // the Downloads folder; nullopt otherwise.
    static std::optional<QString> finishedFilePath(const DownloadItem& item);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    const QList<DownloadItem>& list(int section) const;
    void reloadTable();
    // What tells a listed record from the others, to see whether a reload
    // lists the same rows.
    static QString rowKey(int section, const DownloadItem& item);
    platform::TableViewCell* makeCell(int section);
    void updateCell(int section, const DownloadItem& item, int tableRow);
    void dismiss();
    void showRowMenu(const QPoint& position);

    QList<DownloadItem> m_downloadList;
    QList<DownloadItem> m_downloadedList;
    QPointer<DownloaderViewController> m_browserDelegate;
    QListWidget* m_table = nullptr;
    QList<QPair<int, int>> m_rows; // table row -> (section, row)
    QStringList m_rowKeys; // table row -> rowKey()
    QHash<platform::AlertView*, DownloadItem> m_alerts; // each alert acts on the row it was asked for
};
