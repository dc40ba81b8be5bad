#pragma once

#include <QColor>

#include "ui/NavigationController.h"

// The navigation controller of the main screen, in the application's bar
// colours with a hairline under the bar.
class DocumentsNavigationController : public platform::NavigationController
{
    Q_OBJECT
public:
    explicit DocumentsNavigationController(
        platform::ViewController* rootViewController = nullptr, QObject* parent = nullptr);

    // The bar colour the browser, the places menu and the panels share.
    static QColor barTintColor();

    QWidget* hairline() const { return m_hairline; }

protected:
    void viewDidLoad() override;

private:
    QWidget* m_hairline = nullptr;
};
