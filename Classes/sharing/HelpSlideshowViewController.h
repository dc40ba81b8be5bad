#pragma once

#include <QColor>
#include <QPointer>
#include <QStringList>

#include "core_ui/SideMenuDelegate.h"
#include "ui/ViewController.h"

#include "PagedPicturesView.h"

// A help screen: a horizontal slideshow of pictures with page dots, the
// sharing status line as its navigation prompt and the menu button of the
// phone layout. It starts no service.
class HelpSlideshowViewController : public platform::ViewController, public SideMenuDelegate
{
    Q_OBJECT

public:
    PagedPicturesView* slideshow() const { return m_slideshow; }
    void updateBackButton();

protected:
    HelpSlideshowViewController(
        const QString& title, const QStringList& pictures, const QColor& background, QObject* parent);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The picture names `pattern` gives for 1 to `count` (its "%1").
    static QStringList numberedPictures(const QString& pattern, int count);

private:
    QStringList m_pictures;
    QColor m_background;
    QPointer<PagedPicturesView> m_slideshow;
};
