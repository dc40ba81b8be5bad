/*
 * Picks and sets up what a print job draws for a document, then runs the job either through the
 * print panel or straight into a PDF file. A sheet, a rich text or a plain text is matched to a
 * Kind and drawn by the renderer its factory builds from a shared table; a picture is drawn from
 * its image; any other document is sent as its file's bytes. prepare() does the setting up for
 * both print() and printToPdf(). The share sheet's Open With and Print requests reach observers
 * through two named notifications in the default centre.
 */
#include "DocumentPrinter.h"

#include <map>

#include <QFile>

#include "TextDocumentRenderer.h"
#include "core/Context.h"
#include "core/PhotoDocument.h"
#include "core/TextDocument.h"
#include "document/Document.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "spreadsheet/Spreadsheet.h"
#include "ui/PrintInteractionController.h"
#include "ui/PrintingItemRenderer.h"

namespace {

// A function-local static, so a registerRenderer() call made before any print still finds the
// table built. Only PlainText is filled in here; RichText and Spreadsheet print only once a
// factory has been registered for them.
std::map<DocumentPrinter::Kind, DocumentPrinter::RendererFactory>& factories()
{
    static std::map<DocumentPrinter::Kind, DocumentPrinter::RendererFactory> table {
        {DocumentPrinter::Kind::PlainText,
            [](const std::shared_ptr<Document>&) { return std::make_shared<TextDocumentRenderer>(); }},
    };
    return table;
}

std::optional<DocumentPrinter::Kind> kindOf(const std::shared_ptr<Document>& document)
{
    // The sheet is tested first, so a document that is both a Spreadsheet and a TextDocument
    // prints as a sheet.
    if (std::dynamic_pointer_cast<Spreadsheet>(document))
        return DocumentPrinter::Kind::Spreadsheet;
    if (const auto text = std::dynamic_pointer_cast<TextDocument>(document))
        return text->isRichText() ? DocumentPrinter::Kind::RichText : DocumentPrinter::Kind::PlainText;
    return std::nullopt;
}

} // namespace

void DocumentPrinter::registerRenderer(Kind kind, RendererFactory factory)
{
    // A later registration for the same kind replaces the earlier one, and an empty function is
    // stored as given.
    factories()[kind] = std::move(factory);
}

QString DocumentPrinter::errorDomain()
{
    return QStringLiteral("DocumentPrinter");
}

bool DocumentPrinter::prepare(
    platform::PrintInteractionController& controller, const std::shared_ptr<Document>& document)
{
    // A null document returns before the job name is set; print() relies on that empty name to
    // drop the panel.
    if (!document)
        return false;
    platform::PrintInfo info;
    info.outputType = platform::PrintInfo::OutputType::General;
    info.duplex = platform::PrintInfo::Duplex::LongEdge;
    info.jobName = document->localizedName();
    controller.setPrintInfo(info);
    controller.setShowsPageRange(true);
    // Clears any item or renderer left from an earlier document, so a reused controller keeps only
    // what this call sets.
    controller.setPrintingItem({});
    controller.setPrintPageRenderer(nullptr);

    if (const std::optional<Kind> kind = kindOf(document)) {
        const auto factory = factories().find(*kind);
        // A kind with no factory, or an empty one, makes the document unprintable rather than
        // falling back to its file's bytes.
        if (factory == factories().end() || !factory->second) {
            qCWarning(lcCore) << "no print renderer for" << document->localizedName();
            return false;
        }
        // A rich text is drawn by its own renderer without the context; a sheet or plain text is
        // drawn from the context's document, so it is switched only when it differs.
        if (*kind != Kind::RichText && Context::current()->document() != document)
            Context::current()->setDocument(document);
        controller.setPrintPageRenderer(factory->second(document));
        // A factory may build nothing, and that counts as unprintable.
        return controller.printPageRenderer() != nullptr;
    }
    if (const auto photo = std::dynamic_pointer_cast<PhotoDocument>(document)) {
        const QImage image = photo->image();
        if (image.isNull())
            return false;
        controller.setPrintPageRenderer(platform::PrintingItemRenderer::create(image));
        return true;
    }
    // The file as it is on disk (a document shown by its path may never
    // have been read).
    QFile file(document->filePath());
    // A file that cannot be opened gives empty bytes, and canPrintData() then turns them down.
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!platform::PrintInteractionController::canPrintData(bytes))
        return false;
    controller.setPrintingItem(bytes);
    return true;
}

bool DocumentPrinter::print(const std::shared_ptr<Document>& document, QObject* owner,
    platform::PrintInteractionControllerDelegate* delegate, Completion completion)
{
    if (!platform::PrintInteractionController::isPrintingAvailable())
        return false;
    auto* controller = new platform::PrintInteractionController(owner);
    controller->setDelegate(delegate);
    // The panel shows even with nothing to print (a file no printer takes):
    // the job then ends without printing.
    prepare(*controller, document);
    // The job name is empty only when prepare() left it unset, which is the null-document case.
    if (controller->printInfo().jobName.isEmpty()) {
        delete controller;
        return false;
    }
    return controller->presentAnimated(true,
        [completion = std::move(completion)](
            platform::PrintInteractionController* job, bool completed, const platform::Error& error) {
            if (!completed && !error.isNull()) {
                qCWarning(lcCore).noquote()
                    << QStringLiteral("FAILED! due to error in domain %1 with error code %2")
                           .arg(error.domain)
                           .arg(error.codeNumber());
            }
            // The controller is freed later, on the event loop, not inside its own callback.
            job->deleteLater();
            if (completion)
                completion(completed, error);
        });
}

bool DocumentPrinter::printToPdf(
    const std::shared_ptr<Document>& document, const QString& pdfPath, platform::Error* error)
{
    platform::PrintInteractionController controller;
    if (!prepare(controller, document))
        return platform::fail(error, NotPrintable,
            QStringLiteral("“%1” can’t be printed.").arg(document ? document->localizedName() : QString()));
    platform::Error printError;
    if (controller.printToPdf(pdfPath, &printError))
        return true;
    if (printError.isNull())
        return platform::fail(error, NothingToPrint, QStringLiteral("There is nothing to print."));
    if (error)
        *error = printError;
    return false;
}

QString DocumentPrinter::openWithNotification()
{
    return QStringLiteral("OpenWith");
}

QString DocumentPrinter::printNotification()
{
    return QStringLiteral("Print");
}

void DocumentPrinter::observeShareRequests(
    QObject* observer, std::function<void()> openWith, std::function<void()> print)
{
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter();
    // Removes every earlier handler of `observer` in the default centre, so calling this again
    // never stacks duplicate handlers.
    center.removeObserver(observer);
    center.addObserver(observer, openWithNotification(), nullptr,
        [openWith = std::move(openWith)](const platform::Notification&) { openWith(); });
    center.addObserver(observer, printNotification(), nullptr,
        [print = std::move(print)](const platform::Notification&) { print(); });
}
