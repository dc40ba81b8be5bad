#pragma once

#include "document/Document.h"

// A recording ("wav", "caf"): the audio screen plays and records through the
// file URL, so the bytes stay in the file.
class SoundDocument : public Document
{
public:
    explicit SoundDocument(const QUrl& fileUrl)
        : Document(fileUrl, Contents::InFile)
    {
    }

    std::shared_ptr<Document> makeDocumentOfSameClass(const QUrl& url) const override
    {
        return std::make_shared<SoundDocument>(url);
    }
};
