#pragma once

#include <QString>

#include "ui/ViewController.h"

// The folder property screen. This is its frame: the folder it is about;
// renaming, moving and the folder's facts come with the property screen.
class FolderPropertyViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit FolderPropertyViewController(QObject* parent = nullptr);

    QString folderPath() const { return m_folderPath; }
    void setFolderPath(const QString& path);

private:
    QString m_folderPath;
};
