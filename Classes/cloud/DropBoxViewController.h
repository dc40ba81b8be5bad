#pragma once

#include <QPointer>

#include "DropBoxTableViewController.h"
#include "core_ui/SideMenuDelegate.h"
#include "services/CloudItem.h"
#include "ui/ViewController.h"

// The Dropbox browser screen for one folder ("/" at the root; folders below
// end in "/"): its table, the Edit button, and the menu button at the root.
class DropBoxViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    explicit DropBoxViewController(QObject* parent = nullptr);

    QString currentPath() const;
    void setCurrentPath(const QString& path);
    DropBoxTableViewController* dropboxTableViewController() const { return m_table; }

    // Opens a tapped entry: a folder's screen or a file's page.
    void itemClicked(const platform::CloudItem& entry);
    void editClicked();
    void updateBackButton();

protected:
    void viewDidLoad() override;

private:
    QPointer<DropBoxTableViewController> m_table;
};
