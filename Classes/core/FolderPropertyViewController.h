#pragma once

#include <QString>

#include "ui/ViewController.h"

// The folder property screen: it holds the folder it is about. It shows no
// facts of the folder and does not rename or move it.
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
