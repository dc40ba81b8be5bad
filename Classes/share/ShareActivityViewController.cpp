/*
 * Builds the share sheet for a document. Its item list starts with the document itself, then one
 * representation chosen by the document's type, and the sheet gets a new set of the application's
 * nine activities. documentOf reads the document back from the head of any item list, which is how
 * ShareActivity finds it when prepared.
 */
#include "ShareActivityViewController.h"

#include "BoxActivity.h"
#include "DropboxActivity.h"
#include "GoogleActivity.h"
#include "MailActivity.h"
#include "OpenWithActivity.h"
#include "PDFActivity.h"
#include "PhotoActivity.h"
#include "PrintActivity.h"
#include "SkyDriveActivity.h"
#include "core/Localization.h"
#include "core/PhotoDocument.h"
#include "core/TextDocument.h"
#include "document/Document.h"

namespace {

QList<platform::Activity*> applicationActivities()
{
    // Makes new instances on each call, so each sheet gets its own set of activities.
    return {new MailActivity, new PhotoActivity, new PDFActivity, new DropboxActivity, new SkyDriveActivity,
        new GoogleActivity, new BoxActivity, new PrintActivity, new OpenWithActivity};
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
    // A null document gives an empty list, so documentOf later returns null and no activity gets a
    // document.
    if (!document)
        return {};
    QVariantList items {QVariant::fromValue(document)};
    if (auto text = std::dynamic_pointer_cast<TextDocument>(document)) {
        std::optional<platform::AttributedString> rich;
        if (text->isRichText())
            rich = text->attributedText();
        // Rich text goes as its attributed string, and plain text as a QString.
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
    // If the first item is not a document, for example a QString, the result is null and not a
    // failed conversion.
    if (items.isEmpty() || !items.first().canConvert<std::shared_ptr<Document>>())
        return nullptr;
    return items.first().value<std::shared_ptr<Document>>();
}
