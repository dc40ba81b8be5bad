#pragma once

#include <memory>

#include "ui/ActivityViewController.h"

class Document;

Q_DECLARE_METATYPE(std::shared_ptr<Document>)

// The share sheet for the open document, presented from the main screen. Its
// items are the document, then its rich or plain text, its picture, or else
// its file URL; it offers the application's activities in the order Mail,
// Photos, PDF, Dropbox, SkyDrive, Google, Box, Print, Open With, each where it
// can act on the document.
class ShareActivityViewController : public platform::ActivityViewController
{
    Q_OBJECT
public:
    explicit ShareActivityViewController(std::shared_ptr<Document> document, QObject* parent = nullptr);
    ~ShareActivityViewController() override;

    std::shared_ptr<Document> document() const;
    // The items the sheet hands its activities for the document.
    static QVariantList activityItemsForDocument(const std::shared_ptr<Document>& document);
    // The document an item list starts with; none when it starts otherwise.
    static std::shared_ptr<Document> documentOf(const QVariantList& items);
};
