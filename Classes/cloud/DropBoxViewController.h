#pragma once

#include "core/SideMenuDelegate.h"
#include "ui/ViewController.h"

// The Dropbox folder screen for one path. This is its frame; the listing
// comes with the Dropbox screens.
class DropBoxViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT
public:
    explicit DropBoxViewController(const QString& path, QObject* parent = nullptr);

    QString path() const { return m_path; }

private:
    QString m_path;
};
