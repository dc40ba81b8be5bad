/*
 * Holds the browser's folder path, shows its last component as the title and the full native path
 * in a centred placeholder label, and makes the folder the current directory each time the view
 * appears.
 */
#include "DirectoryViewController.h"

#include <QDir>
#include <QLabel>

#include "Directory.h"
#include "foundation/MetadataQuery.h"
#include "ui/NavigationItem.h"
#include "ui/Theme.h"
#include "ui/View.h"

DirectoryViewController::DirectoryViewController(QObject* parent)
    : platform::ViewController(parent)
    , m_metadataQuery(std::make_unique<platform::MetadataQuery>())
{
}

DirectoryViewController::~DirectoryViewController() = default;

void DirectoryViewController::setDirectoryPath(const QString& path)
{
    m_directoryPath = path;
    updateTitle();
}

void DirectoryViewController::viewDidLoad()
{
    // The label exists only from viewDidLoad on. Before then, updateTitle() sets only the title.
    m_placeholder = new QLabel(view());
    m_placeholder->setObjectName(QStringLiteral("folderBrowserArea"));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_placeholder->setWordWrap(true);
    m_placeholder->setGeometry(view()->rect());
    platform::setAutoresizingMask(m_placeholder, platform::FlexibleSize);
    updateTitle();
}

void DirectoryViewController::viewWillAppear(bool)
{
    // An empty path leaves the current directory as it was.
    if (!m_directoryPath.isEmpty())
        Directory::setCurrentDirectory(m_directoryPath);
}

void DirectoryViewController::updateTitle()
{
    // dirName() gives the last component: "/Users/me/Docs" becomes "Docs".
    const QString name = QDir(m_directoryPath).dirName();
    setTitle(name);
    if (m_placeholder)
        m_placeholder->setText(QDir::toNativeSeparators(m_directoryPath));
}
