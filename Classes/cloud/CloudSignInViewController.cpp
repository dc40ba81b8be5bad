/*
 * Builds a modal waiting screen for a browser sign-in: a large spinner, two centred lines of text
 * and a Cancel button, held between stretches that keep them vertically centred. Cancel runs the
 * caller's cancellation function and then ends the screen. finish marks the screen done and
 * dismisses it on a later turn of the event loop. After that, both Cancel and finish do nothing.
 */
#include "CloudSignInViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/Configuration.h"
#include "core/Localization.h"
#include "ui/ActivityIndicatorView.h"
#include "ui/View.h"

CloudSignInViewController::CloudSignInViewController(std::function<void()> cancelled, QObject* parent)
    : platform::ViewController(parent)
    , m_cancelled(std::move(cancelled))
{
    setTitle(Localization::localizedString(QStringLiteral("Signing in")));
}

void CloudSignInViewController::loadView()
{
    auto* panel = new platform::View;
    panel->setBackgroundColor(Configuration::current().backgroundColor());
    auto* layout = new QVBoxLayout(panel);
    layout->addStretch();
    auto* spinner = new platform::ActivityIndicatorView(platform::ActivityIndicatorView::Style::WhiteLarge);
    spinner->startAnimating();
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    // Both strings go through localization, and their colour comes from the current configuration.
    for (const char* text : {"Connecting...", "Finish signing in with your browser."}) {
        auto* label = new QLabel(Localization::localizedString(QLatin1String(text)));
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Configuration::current().textColor());
        label->setPalette(palette);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }
    auto* cancel = new QPushButton(Localization::localizedString(QStringLiteral("Cancel")));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(cancel, &QPushButton::clicked, this, &CloudSignInViewController::cancelClicked);
    layout->addWidget(cancel, 0, Qt::AlignHCenter);
    layout->addStretch();
    setView(panel);
}

void CloudSignInViewController::cancelClicked()
{
    // Once finished, a click neither calls the cancellation again nor schedules another dismissal.
    if (m_finished)
        return;
    if (m_cancelled)
        m_cancelled();
    finish();
}

void CloudSignInViewController::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // Later: this may run inside the sign-in's own report.
    QTimer::singleShot(0, this, [this] {
        // The dismissal is skipped when the screen is not presented at that moment, for example
        // when its presentation was refused.
        if (presentingViewController())
            dismissViewController(true);
    });
}
