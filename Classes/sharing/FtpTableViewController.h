#pragma once

#include "SharingScreen.h"

// Switches the FTP server on and off and shows how to reach it.
class FtpTableViewController : public SharingScreen
{
    Q_OBJECT

public:
    explicit FtpTableViewController(QObject* parent = nullptr);

protected:
    void loadView() override;
    void switchClicked() override;
};
