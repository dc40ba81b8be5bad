/*
 * Base for help screens: the constructor only stores the title, picture names and background.
 * viewDidLoad fills the view with that background and a paged picture view whose dots use gray and
 * the theme tint, and viewWillAppear refreshes the prompt each time the screen shows.
 * numberedPictures builds the picture name lists that subclasses pass in.
 */
#include "HelpSlideshowViewController.h"

#include <QVBoxLayout>

#include "PageDots.h"
#include "PagedPicturesView.h"
#include "core/Context.h"
#include "core_ui/MainScreen.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/Theme.h"

HelpSlideshowViewController::HelpSlideshowViewController(
    const QString& title, const QStringList& pictures, const QColor& background, QObject* parent)
    : platform::ViewController(parent)
    , m_pictures(pictures)
    , m_background(background)
{
    setTitle(title);
}

void HelpSlideshowViewController::viewDidLoad()
{
    platform::ViewController::viewDidLoad();
    QWidget* view = this->view();
    // Auto-fill makes the palette's Window colour paint the view; without it the background colour
    // would not show.
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, m_background);
    view->setPalette(palette);
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    // Made in viewDidLoad from the stored names; slideshow() is null until then.
    m_slideshow = new PagedPicturesView(m_pictures, view);
    m_slideshow->pageControl()->setPageIndicatorTintColor(Qt::gray);
    m_slideshow->pageControl()->setCurrentPageIndicatorTintColor(platform::Theme::current().tintColor);
    layout->addWidget(m_slideshow);
    updateBackButton();
}

void HelpSlideshowViewController::viewWillAppear(bool animated)
{
    platform::ViewController::viewWillAppear(animated);
    navigationItem()->setPrompt(Context::current()->promptMessage());
}

void HelpSlideshowViewController::updateBackButton()
{
    showMenuButton(navigationItem());
}

QStringList HelpSlideshowViewController::numberedPictures(const QString& pattern, int count)
{
    QStringList names;
    // With pattern "x%1" and count 3 the names are x1, x2, x3; a count of zero or less gives an
    // empty list.
    for (int n = 1; n <= count; ++n)
        names.append(pattern.arg(n));
    return names;
}
