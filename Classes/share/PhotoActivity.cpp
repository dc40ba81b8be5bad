/*
 * Photos share activity: it accepts photo, spreadsheet, text and PDF documents. Performing defers
 * to the event loop, takes a photo's own image or a drawing of any other document, then encodes
 * and writes a PNG on a background queue and reports on the main thread. The PNG gets the document
 * file's base name in the album folder, unique if that name is taken. A QPointer guards the
 * finishing call, since the activity may be gone when the result arrives.
 */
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
    const std::shared_ptr<PhotoDocument> photo = std::dynamic_pointer_cast<PhotoDocument>(document());
    // A photo's copy is its own pixels, with their alpha and 16 bits where
    // it has them; other documents are drawn.
    const std::optional<DocumentDrawing> drawing
        = photo ? std::nullopt : DocumentDrawing::forPicture(document());
    const QImage picture = photo ? photo->image() : drawing ? drawing->picture() : QImage();
    // A null picture, from no drawing or an empty photo, ends here with the error alert, and
    // nothing touches the disk.
    if (picture.isNull()) {
        showAlert(localized("Error adding document to photo library."));
        activityDidFinish(true);
        return;
    }
    const QString album = StandardLocations::photoAlbumFolder();
    // For a file ".../Notes/report.txt" the name is "report.png".
    const QString name
        = Paths::deletingPathExtension(Paths::lastComponent(document()->filePath())) + QStringLiteral(".png");
    QPointer<PhotoActivity> self(this);
    // The application is the context: the alert shows also once the activity is gone.
    runThenOnMain(
        DispatchQueue::global(), QCoreApplication::instance(),
        [picture, album, name, photo] {
            QByteArray png;
            QBuffer buffer(&png);
            // saved is false if the buffer cannot open or the PNG encoding fails, and the && chain
            // then skips every later step.
            bool saved = buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG");
            // A photo's copy keeps what its file said of it.
            QStringList leftOut;
            if (saved && photo)
                png = photo->withFileMetadata(png, picture.size(), &leftOut);
            // The album folder is created before the write, and a failed creation counts as not
            // saved.
            saved = saved && FileManager::createDirectory(album, true)
                && Directory::createUniqueFile(Paths::join(album, name), png).has_value();
            return std::make_pair(saved, leftOut);
        },
        [self](const std::pair<bool, QStringList>& result) {
            const auto& [saved, leftOut] = result;
            QString message = saved ? localized("Document saved to photos.")
                                    : localized("Error adding document to photo library.");
            if (saved && !leftOut.isEmpty())
                message += QStringLiteral("\nIt was saved without its %1.")
                               .arg(leftOut.join(QStringLiteral(", ")));
            showAlert(message);
            // The alert shows either way; only a still-living activity is finished.
            if (self)
                self->activityDidFinish(true);
        });
}
