#pragma once

#include <functional>

#include <QString>
#include <QStringList>

#include "ui/View.h"

class QLabel;
class QModelIndex;
class QStandardItemModel;

namespace platform {
class TableView;
}

// The browser's "Move to:" panel: every folder the ticked items can go to,
// the browser's own folder left out. A tap fades the panel out and hands the
// chosen folder to the move handler before returning.
class MoveView : public platform::View
{
    Q_OBJECT
public:
    // A panel of the size of its background image.
    explicit MoveView(QWidget* parent = nullptr);
    MoveView(const QRect& frame, QWidget* parent = nullptr);

    QString directoryPath() const { return m_directoryPath; }
    void setDirectoryPath(const QString& path) { m_directoryPath = path; }
    QStringList folders() const { return m_folders; }
    platform::TableView* folderTableView() const { return m_folderTableView; }
    void setMoveToFolderHandler(std::function<void(const QString&)> handler)
    {
        m_moveToFolder = std::move(handler);
    }

    // Lists the folders anew: the iCloud home (iCloud in use), the local home,
    // then every visible folder of both, each unless it is `directoryPath`.
    void refresh();
    void tableViewDidSelectRow(const QModelIndex& index);

    // How a folder row reads: "iCloud Documents", "Local Documents" (or
    // `localHomeText`), else its path below its home with a leading "/".
    static QString folderDisplayText(const QString& folder, const QString& localHomeText);
    // Whether the folder is the iCloud home or below it.
    static bool isICloudFolder(const QString& folder);

private:
    void build();

    QLabel* m_backgroundView = nullptr;
    platform::TableView* m_folderTableView = nullptr;
    QStandardItemModel* m_model = nullptr;
    QString m_directoryPath;
    QStringList m_folders;
    std::function<void(const QString&)> m_moveToFolder;
};
