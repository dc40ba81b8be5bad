// Prints a file as the file property screen prints it, into a PDF file on the
// printer's default paper: the file is opened as the folder browser opens it
// (the document class of its extension), becomes the editing context's
// document and goes through the print entry.
//
//   print_document FILE OUT.pdf
//
// Exit status 0 when printed, 1 when the file can't be opened or printed
// (the reason on standard error), 2 for usage errors.
#include <cstdio>

#include <QApplication>
#include <QFileInfo>

#include "app/DocumentScreens.h"
#include "core/Context.h"
#include "core_ui/DocumentPrinter.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc != 3) {
        std::fprintf(stderr, "usage: print_document FILE OUT.pdf\n");
        return 2;
    }
    const QFileInfo file(QString::fromLocal8Bit(argv[1]));
    const QString output = QString::fromLocal8Bit(argv[2]);
    if (!file.isFile()) {
        std::fprintf(stderr, "print_document: %s is not a file\n", argv[1]);
        return 2;
    }
    // The file's folder is the documents folder.
    qputenv("FOLIVANT_DOCUMENTS_DIR", file.absolutePath().toLocal8Bit());
    QApplication app(argc, argv);
    DocumentScreens::registerStandardScreens();

    const QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
    const DocumentKind& kind = DocumentKinds::kindForName(file.fileName());
    // Files the browser hands to a player by their URL print as their bytes.
    const std::shared_ptr<Document> document
        = DocumentKinds::makeDocument(kind.documentClass.value_or(DocumentClass::Document), url);
    Context::current()->setDocument(document);
    bool opened = false;
    platform::Error error;
    Context::iCloudQueue().sync([&] { opened = document->open(&error); });
    if (!opened) {
        std::fprintf(
            stderr, "print_document: %s cannot be opened: %s\n", argv[1], qPrintable(error.description));
        return 1;
    }
    const bool printed = DocumentPrinter::printToPdf(document, output, &error);
    if (!printed) {
        std::fprintf(stderr, "print_document: %s\n", qPrintable(error.description));
        return 1;
    }
    return 0;
}
