/*
 * Builds the About screen: a read-only, frameless plain-text view that fills the controller's view
 * and shows the bundled about texts joined in resourceNames() order. aboutText() is static, so its
 * reading can be run against any resource root. textView() stays null until viewDidLoad() has made
 * the view.
 */
#include "AboutViewController.h"

#include <QFile>
#include <QPlainTextEdit>

#include "core/Localization.h"
#include "core_ui/MainScreen.h"
#include "foundation/TextDecoding.h"
#include "ui/BarButtonItem.h"
#include "ui/Device.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/View.h"

AboutViewController::AboutViewController(QObject* parent)
    : platform::ViewController(parent)
{
    setTitle(Localization::localizedString(QStringLiteral("About")));
}

QStringList AboutViewController::resourceNames()
{
    return {QStringLiteral("About"), QStringLiteral("AboutVLC"), QStringLiteral("AboutFooter")};
}

QString AboutViewController::aboutText(const QString& resourceRoot)
{
    QString text;
    for (const QString& name : resourceNames()) {
        // With the default root ":" this reads Qt resource paths such as ":/About.txt". The texts
        // are joined with nothing added between them, so any spacing between them has to come from
        // the files themselves.
        QFile file(resourceRoot + QLatin1Char('/') + name + QStringLiteral(".txt"));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const std::optional<QString> decoded = platform::TextDecoding::decodeUtf8Strict(file.readAll()))
            text += *decoded;
    }
    return text;
}

void AboutViewController::viewDidLoad()
{
    m_textView = new QPlainTextEdit(view());
    m_textView->setGeometry(view()->rect());
    platform::setAutoresizingMask(m_textView, platform::FlexibleSize);
    m_textView->setReadOnly(true);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setPlainText(aboutText());
    updateBackButton();
}

void AboutViewController::updateBackButton()
{
    showMenuButton(navigationItem());
}
