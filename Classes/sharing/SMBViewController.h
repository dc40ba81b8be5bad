#pragma once

#include <QPointer>

#include "SharingScreen.h"

class PageDots;
#include "PagedPicturesView.h"
#include <QLabel>

// Switches the shared folder on and off; its help is a five-page carousel
// whose fourth page shows the addresses to type.
class SMBViewController : public SharingScreen
{
    Q_OBJECT

public:
    explicit SMBViewController(QObject* parent = nullptr);

    PagedPicturesView* carousel() const { return m_carousel; }
    PageDots* pageControl() const;
    QLabel* macAddressLabel() const { return m_macAddressLabel; }
    QLabel* pcAddressLabel() const { return m_pcAddressLabel; }

protected:
    void viewDidLoad() override;
    void sharingUpdated() override;
    void switchClicked() override;

private:
    QPointer<PagedPicturesView> m_carousel;
    QPointer<QLabel> m_macAddressLabel;
    QPointer<QLabel> m_pcAddressLabel;
};
