#pragma once

#include "ui/ViewController.h"

class DeviceViewController;
class QListWidget;

// The table of places inside the places menu.
class DeviceTableViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit DeviceTableViewController(DeviceViewController* menu);

    // Rebuilds the rows and selects the previously selected row again.
    void reloadData();
    int selectedRow() const;

    // Signs out of Box: the session forgets its tokens and the keychain copy
    // of the refresh token is emptied, so the next launch starts signed out.
    void boxSignoutClicked(QObject* sender);

protected:
    void loadView() override;

private:
    void rowClicked(int row);

    DeviceViewController* m_menu;
    QListWidget* m_list = nullptr;
    int m_selectedRow = 0;
};
