#pragma once

#include <memory>

#include <QString>

#include "SideMenuDelegate.h"
#include "ui/ViewController.h"

namespace platform {
class MetadataQuery;
}
class QLabel;

// The folder browser of one folder. This is its frame: the folder, the
// iCloud listing query and the main screen it reports to; the listing, the
// toolbar and the operations fill it in.
class DirectoryViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    explicit DirectoryViewController(QObject* parent = nullptr);
    ~DirectoryViewController() override;

    QString directoryPath() const { return m_directoryPath; }
    void setDirectoryPath(const QString& path);
    platform::MetadataQuery* metadataQuery() const { return m_metadataQuery.get(); }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void updateTitle();

    QString m_directoryPath;
    std::unique_ptr<platform::MetadataQuery> m_metadataQuery;
    QLabel* m_placeholder = nullptr;
};
