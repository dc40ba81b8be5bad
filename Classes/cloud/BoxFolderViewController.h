#pragma once

#include "core/SideMenuDelegate.h"
#include "ui/ViewController.h"

// The Box folder screen for one folder. This is its frame; the listing comes
// with the Box screens.
class BoxFolderViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    BoxFolderViewController(const QString& folderID, const QString& folderName, QObject* parent = nullptr);

    QString folderID() const { return m_folderID; }

private:
    QString m_folderID;
};
