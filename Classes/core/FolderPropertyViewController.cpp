/*
 * Keeps the folder path and titles the screen with its last component, so "/a/Photos" shows
 * "Photos".
 */
#include "FolderPropertyViewController.h"

#include <QFileInfo>

FolderPropertyViewController::FolderPropertyViewController(QObject* parent)
    : platform::ViewController(parent)
{
}

void FolderPropertyViewController::setFolderPath(const QString& path)
{
    m_folderPath = path;
    setTitle(QFileInfo(path).fileName());
}
