#include "DropBoxViewController.h"

DropBoxViewController::DropBoxViewController(const QString& path, QObject* parent)
    : platform::ViewController(parent)
    , m_path(path)
{
    setTitle(QStringLiteral("Dropbox"));
}
