#pragma once

#include "document/Document.h"

// A recording ("wav", "caf"): the audio screen plays and records through the
// file URL, so the bytes stay in the file. A save under the other form's name
// converts the sound, so that a file is always the form its name says.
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

protected:
    // Notes the form the file saved to takes (its type is its extension),
    // for the writeContents that follows on the same thread: it may write
    // under a hidden name first.
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;
    // A recording of the form the target's name gives (CAF for the exact
    // extension "caf", WAVE for any other) is copied byte for byte; one of
    // the other form is converted a piece at a time, keeping its rate,
    // channels, sample size and length.
    bool writeContents(const QByteArray& contents, const QUrl& url, platform::Error* error) override;

private:
    QString m_typeWritten;
};
