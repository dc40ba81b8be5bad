#pragma once

#include <functional>
#include <memory>

#include <QString>

#include "foundation/Error.h"

class Document;
class QObject;

namespace platform {
class PrintInteractionController;
class PrintInteractionControllerDelegate;
class PrintPageRenderer;
} // namespace platform

// Prints a document as the file property screen does: a sheet, a rich text
// and a plain text through their page renderers, a picture as its image, any
// other document as its file's bytes when a printer takes them (a PDF or an
// image). The renderers of the screens' libraries are registered at start-up;
// the plain text renderer is built in.
class DocumentPrinter
{
public:
    // The documents printed through a page renderer.
    enum class Kind { PlainText, RichText, Spreadsheet };
    using RendererFactory = std::function<std::shared_ptr<platform::PrintPageRenderer>(
        const std::shared_ptr<Document>& document)>;
    // Whether the job was printed, and the error when it failed.
    using Completion = std::function<void(bool completed, const platform::Error& error)>;

    DocumentPrinter() = delete;

    // Replaces the renderer of a kind (main thread, at start-up).
    static void registerRenderer(Kind kind, RendererFactory factory);

    // Sets `controller` up for `document`: general output, duplex along the
    // long edge, the document's name as job name, the page range shown, and
    // what is printed. Sheets and plain text are drawn from the editing
    // context's document, so `document` becomes it. False when nothing of the
    // document can be printed.
    static bool prepare(
        platform::PrintInteractionController& controller, const std::shared_ptr<Document>& document);

    // Shows the print panel for `document` (not blocking); the job is printed
    // when the panel is accepted, then `completion` runs. A failure is
    // logged. False when no panel was shown (no document, or a nameless one).
    static bool print(const std::shared_ptr<Document>& document, QObject* owner = nullptr,
        platform::PrintInteractionControllerDelegate* delegate = nullptr, Completion completion = {});

    // Prints `document` into a new PDF file on the printer's default paper,
    // as the print panel's "print to file" does. False with an error when
    // nothing could be printed or the file not written.
    static bool printToPdf(
        const std::shared_ptr<Document>& document, const QString& pdfPath, platform::Error* error = nullptr);

    enum ErrorCode : int { NotPrintable = 1, NothingToPrint = 2 };
    static QString errorDomain(); // "DocumentPrinter"

    // The share sheet's requests, posted in the default centre.
    static QString openWithNotification(); // "OpenWith"
    static QString printNotification(); // "Print"

    // Has `observer` (anew, dropping what it heard before in the default
    // centre) hear the share sheet's openWith and print notifications.
    static void observeShareRequests(
        QObject* observer, std::function<void()> openWith, std::function<void()> print);
};

inline QString errorDomainOf(DocumentPrinter::ErrorCode)
{
    return DocumentPrinter::errorDomain();
}
