#pragma once

#include <QPointer>
#include <QString>

#include "CloudListView.h"
#include "core_ui/SideMenuDelegate.h"
#include "services/CloudItem.h"
#include "services/LiveClient.h"
#include "ui/ViewController.h"

// The SkyDrive browser of one folder: "me/skydrive/my_documents" at the root,
// a folder item's "id" below it. Lists anew each time it is about to appear.
class SkyDriveViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    explicit SkyDriveViewController(QObject* parent = nullptr);
    ~SkyDriveViewController() override;

    platform::LiveClient* liveClient() const { return m_liveClient; }
    void setLiveClient(platform::LiveClient* client) { m_liveClient = client; }
    QString currentPath() const { return m_currentPath; }
    void setCurrentPath(const QString& path);
    CloudListView* listView();

    void refresh();
    void editClicked();
    void updateBackButton();
    void itemTapped(int row);
    void commitDelete(int row);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    void showError();

    QPointer<platform::LiveClient> m_liveClient;
    QString m_currentPath;
    QPointer<CloudListView> m_listView;
};
