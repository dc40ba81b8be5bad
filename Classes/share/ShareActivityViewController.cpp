#include "ShareActivityViewController.h"

#include "CloudUploadActivity.h"
#include "MailActivity.h"
#include "OpenWithActivity.h"
#include "PDFActivity.h"
#include "PhotoActivity.h"
#include "PrintActivity.h"
#include "cloud/BoxUploadViewController.h"
#include "cloud/DropBoxUploadViewController.h"
#include "cloud/GoogleUploadViewController.h"
#include "cloud/SkyDriveUploadViewController.h"
#include "core/Localization.h"
#include "core/PhotoDocument.h"
#include "core/TextDocument.h"
#include "document/Document.h"

namespace {

QList<platform::Activity*> applicationActivities()
{
    // The uploads are told apart only by their service and its panel.
    auto* dropbox = new CloudUploadActivity(QStringLiteral("Dropbox"), QStringLiteral("linkDropbox"),
        [] { return new DropBoxUploadViewController; });
    auto* skyDrive = new CloudUploadActivity(QStringLiteral("SkyDrive"), QStringLiteral("linkSkyDrive"),
        [] { return new SkyDriveUploadViewController; });
    auto* google = new CloudUploadActivity(QStringLiteral("Google"), QStringLiteral("linkGoogleDrive"),
        [] { return new GoogleUploadViewController; });
    auto* box = new CloudUploadActivity(
        QStringLiteral("Box"), QStringLiteral("linkBox"), [] { return new BoxUploadViewController; });
    return {new MailActivity, new PhotoActivity, new PDFActivity, dropbox, skyDrive, google, box,
        new PrintActivity, new OpenWithActivity};
}

} // namespace

ShareActivityViewController::ShareActivityViewController(std::shared_ptr<Document> document, QObject* parent)
    : platform::ActivityViewController(activityItemsForDocument(document), applicationActivities(), parent)
{
    setCancelButtonTitle(Localization::localizedString(QStringLiteral("Cancel")));
}

ShareActivityViewController::~ShareActivityViewController() = default;

std::shared_ptr<Document> ShareActivityViewController::document() const
{
    return documentOf(activityItems());
}

QVariantList ShareActivityViewController::activityItemsForDocument(const std::shared_ptr<Document>& document)
{
    if (!document)
        return {};
    QVariantList items {QVariant::fromValue(document)};
    if (auto text = std::dynamic_pointer_cast<TextDocument>(document)) {
        std::optional<platform::AttributedString> rich;
        if (text->isRichText())
            rich = text->attributedText();
        items.append(rich ? QVariant::fromValue(*rich) : QVariant(text->text()));
    } else if (auto photo = std::dynamic_pointer_cast<PhotoDocument>(document);
               photo && !photo->image().isNull()) {
        items.append(photo->image());
    } else {
        items.append(document->fileURL());
    }
    return items;
}

std::shared_ptr<Document> ShareActivityViewController::documentOf(const QVariantList& items)
{
    if (items.isEmpty() || !items.first().canConvert<std::shared_ptr<Document>>())
        return nullptr;
    return items.first().value<std::shared_ptr<Document>>();
}
