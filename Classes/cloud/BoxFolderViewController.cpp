#include "BoxFolderViewController.h"

BoxFolderViewController::BoxFolderViewController(
    const QString& folderID, const QString& folderName, QObject* parent)
    : platform::ViewController(parent)
    , m_folderID(folderID)
{
    setTitle(folderName);
}
