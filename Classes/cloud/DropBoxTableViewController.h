#pragma once

#include <functional>

#include <QPointer>
#include <QString>

#include "CloudListView.h"
#include "services/CloudItem.h"
#include "services/DropboxRestClient.h"
#include "ui/ViewController.h"

// The table of one Dropbox folder: loads the folder's metadata each time it
// is about to appear, shows the entries, deletes by swipe and reports taps.
class DropBoxTableViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit DropBoxTableViewController(QObject* parent = nullptr);
    ~DropBoxTableViewController() override;

    QString currentPath() const { return m_currentPath; }
    void setCurrentPath(const QString& path) { m_currentPath = path; }
    const QList<platform::CloudItem>& contents() const;
    int headerHeight() const { return m_headerHeight; }
    // Told about taps (the screen's itemClicked).
    void setItemClicked(std::function<void(const platform::CloudItem&)> itemClicked)
    {
        m_itemClicked = std::move(itemClicked);
    }
    platform::DropboxRestClient* restClient() const { return m_restClient; }
    CloudListView* listView();

    // Deletes the entry of a row: at once from the list, then at the service.
    void commitDelete(int row);
    void setEditing(bool editing, bool animated) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    QString m_currentPath = QStringLiteral("/");
    int m_headerHeight = 64;
    std::function<void(const platform::CloudItem&)> m_itemClicked;
    QPointer<platform::DropboxRestClient> m_restClient;
    QPointer<CloudListView> m_listView;
};
