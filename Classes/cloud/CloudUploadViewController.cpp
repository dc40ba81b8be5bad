#include "CloudUploadViewController.h"

#include <QLabel>

#include "core/Localization.h"
#include "ui/Activity.h"
#include "ui/AlertView.h"
#include "ui/View.h"

using namespace platform;

namespace {

QString localized(const char* key)
{
    return Localization::localizedString(QString::fromUtf8(key));
}

} // namespace

CloudUploadViewController::CloudUploadViewController(QObject* parent)
    : ViewController(parent)
{
}

void CloudUploadViewController::loadView()
{
    auto* root = new View;
    root->resize(320, 120);
    root->setBackgroundColor(QColor(0x26, 0x26, 0x2a));
    m_statusLabel = new QLabel(root);
    m_statusLabel->setGeometry(15, 40, 290, 30);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_statusLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_statusLabel->setText(statusText());
    setAutoresizingMask(m_statusLabel, FlexibleWidth);
    setView(root);
}

void CloudUploadViewController::setFilesToUpload(const QStringList& files)
{
    m_filesToUpload = files;
    if (m_statusLabel)
        m_statusLabel->setText(statusText());
}

QString CloudUploadViewController::statusText() const
{
    QString text = localized("Uploading file %i of %i.");
    text.replace(text.indexOf(QLatin1String("%i")), 2, QString::number(m_filesToUpload.isEmpty() ? 0 : 1));
    text.replace(text.indexOf(QLatin1String("%i")), 2, QString::number(m_filesToUpload.size()));
    return text;
}

void CloudUploadViewController::start()
{
    if (!isServiceConfigured() || m_filesToUpload.isEmpty())
        finish(false);
}

void CloudUploadViewController::finish(bool succeeded)
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_activity)
        m_activity->activityDidFinish(true);
    else
        dismissViewController(true);
    auto* alert = new AlertView(succeeded ? localized("Upload Complete.") : localized("Upload Failed."),
        QString(), nullptr, localized("OK"));
    alert->show();
}
