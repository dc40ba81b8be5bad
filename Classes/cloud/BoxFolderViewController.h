#pragma once

#include <QPointer>
#include <QString>

#include "CloudListView.h"
#include "core_ui/SideMenuDelegate.h"
#include "services/CloudItem.h"
#include "ui/ViewController.h"

// The Box browser of one folder ("0" is the root, "All Files" when made
// without a folder). Lists every page of the folder each time it is about to
// appear and on refresh; moves folders and files to the trash; empties itself
// when the Box session reports an authentication or refresh error.
class BoxFolderViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    explicit BoxFolderViewController(QObject* parent = nullptr);
    ~BoxFolderViewController() override;

    QString folderID() const { return m_folderID; }
    void setFolderID(const QString& folderID) { m_folderID = folderID; }
    QString folderName() const { return m_folderName; }
    void setFolderName(const QString& name);
    const QList<platform::CloudItem>& folderItemsArray() const;
    CloudListView* listView();
    // The refresh control: turning while a fetch or a delete runs.
    bool isRefreshing() const { return m_refreshing; }

    void fetchFolderItemsWithFolderID(const QString& folderID, const QString& name);
    void drillDownToFolderID(const QString& folderID, const QString& name);
    void tableViewDidPullToRefresh();
    void editClicked();
    void updateBackButton();
    void boxDidGetLoggedOut();
    void itemTapped(int row);
    void commitDelete(int row);

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void setRefreshing(bool refreshing);
    void showItems();

    QString m_folderID;
    QString m_folderName;
    QList<platform::CloudItem> m_items;
    bool m_listingCut = false; // the service held more items than listed
    bool m_refreshing = false;
    QPointer<CloudListView> m_listView;
};
