#include "PhotoActivity.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "DocumentDrawing.h"
#include "ShareActivityViewController.h"
#include "core/Directory.h"
#include "core/Localization.h"
#include "core/PDFDocument.h"
#include "core/PhotoDocument.h"
#include "core/TextDocument.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "foundation/StandardLocations.h"
#include "spreadsheet/Spreadsheet.h"

using namespace platform;

PhotoActivity::PhotoActivity(QObject* parent)
    : ShareActivity(
        QStringLiteral("Photo"), localized("Photos"), QStringLiteral("linkPhoto"), Category::Share, parent)
{
}

bool PhotoActivity::canPerformWithActivityItems(const QVariantList& items) const
{
    const std::shared_ptr<Document> document = ShareActivityViewController::documentOf(items);
    return std::dynamic_pointer_cast<PhotoDocument>(document)
        || std::dynamic_pointer_cast<Spreadsheet>(document)
        || std::dynamic_pointer_cast<TextDocument>(document)
        || std::dynamic_pointer_cast<PDFDocument>(document);
}

void PhotoActivity::performActivity()
{
    QTimer::singleShot(0, this, [this] { savePicture(); });
}

void PhotoActivity::savePicture()
{
    const std::optional<DocumentDrawing> drawing = DocumentDrawing::forPicture(document());
    const QImage picture = drawing ? drawing->picture() : QImage();
    if (picture.isNull()) {
        showAlert(localized("Error adding document to photo library."));
        activityDidFinish(true);
        return;
    }
    const QString album = StandardLocations::photoAlbumFolder();
    const QString name
        = Paths::deletingPathExtension(Paths::lastComponent(document()->filePath())) + QStringLiteral(".png");
    QPointer<PhotoActivity> self(this);
    const std::shared_ptr<PhotoDocument> photo = std::dynamic_pointer_cast<PhotoDocument>(document());
    // The application is the context: the alert shows also once the activity is gone.
    runThenOnMain(
        DispatchQueue::global(), QCoreApplication::instance(),
        [picture, album, name, photo] {
            QByteArray png;
            QBuffer buffer(&png);
            bool saved = buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG");
            // A photo's copy keeps what its file said of it.
            if (saved && photo)
                png = photo->withFileMetadata(png, picture.size());
            return saved && FileManager::createDirectory(album, true)
                && Directory::createUniqueFile(Paths::join(album, name), png).has_value();
        },
        [self](bool saved) {
            showAlert(saved ? localized("Document saved to photos.")
                            : localized("Error adding document to photo library."));
            if (self)
                self->activityDidFinish(true);
        });
}
