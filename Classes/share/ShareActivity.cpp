/*
 * Base of the share activities: it stores the type, title, image name and category given at
 * construction, offers itself for any items, keeps the items' document when prepared, and gives
 * subclasses localized strings and a one-button alert.
 */
#include "ShareActivity.h"

#include "ShareActivityViewController.h"
#include "core/Localization.h"
#include "ui/AlertView.h"
#include "ui/Image.h"

ShareActivity::ShareActivity(
    const QString& type, const QString& title, const QString& imageName, Category category, QObject* parent)
    : platform::Activity(parent)
    , m_type(type)
    , m_title(title)
    , m_imageName(imageName)
    , m_category(category)
{
}

ShareActivity::~ShareActivity() = default;

QIcon ShareActivity::activityImage() const
{
    return platform::Image::icon(m_imageName);
}

bool ShareActivity::canPerformWithActivityItems(const QVariantList&) const
{
    return true;
}

void ShareActivity::prepareWithActivityItems(const QVariantList& items)
{
    // Null when the items do not start with a document.
    m_document = ShareActivityViewController::documentOf(items);
}

void ShareActivity::showAlert(const QString& title)
{
    auto* alert = new platform::AlertView(title, QString(), nullptr, localized("Ok"));
    alert->show();
}

QString ShareActivity::localized(const char* key)
{
    return Localization::localizedString(QString::fromUtf8(key));
}
