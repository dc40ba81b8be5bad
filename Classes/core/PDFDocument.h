#pragma once

#include "document/Document.h"

// A PDF file opened on the property path; other parts tell a PDF by its class.
class PDFDocument : public Document
{
public:
    explicit PDFDocument(const QUrl& fileUrl)
        : Document(fileUrl, Contents::InFile)
    {
    }

    std::shared_ptr<Document> makeDocumentOfSameClass(const QUrl& url) const override
    {
        return std::make_shared<PDFDocument>(url);
    }
};
