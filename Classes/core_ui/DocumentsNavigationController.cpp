/*
 * Sets up the main screen's navigation controller: its view resizes with its parent, the bar takes
 * the shared tint and shows white titles, and a one-pixel grey line sits along the bottom of the
 * bar.
 */
#include "DocumentsNavigationController.h"

#include "ui/NavigationBar.h"
#include "ui/View.h"

DocumentsNavigationController::DocumentsNavigationController(
    platform::ViewController* rootViewController, QObject* parent)
    : platform::NavigationController(rootViewController, parent)
{
    platform::setAutoresizingMask(view(), platform::FlexibleSize);
    platform::NavigationBar* bar = navigationBar();
    bar->setBarTintColor(barTintColor());
    // The hairline is a child of the bar. For a 320×44 bar it starts at (0, 43, 320, 1), and its
    // flexible width and top margin keep it on the bottom row as the bar resizes.
    auto* hairline = new platform::View(bar);
    hairline->setGeometry(0, bar->height() - 1, bar->width(), 1);
    platform::setAutoresizingMask(hairline, platform::FlexibleWidth | platform::FlexibleTopMargin);
    hairline->setBackgroundColor(QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1.0f));
    // Taps on the line go through to the bar beneath.
    hairline->setAttribute(Qt::WA_TransparentForMouseEvents);
    hairline->show();
    m_hairline = hairline;
}

QColor DocumentsNavigationController::barTintColor()
{
    return Qt::black;
}

void DocumentsNavigationController::viewDidLoad()
{
    platform::NavigationController::viewDidLoad();
    // Runs after the base setup so that the white title colour is applied on top of whatever that
    // setup sets.
    navigationBar()->setTitleTextColor(Qt::white);
}
