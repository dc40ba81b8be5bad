#pragma once

#include <mutex>

#include <QString>

#include "core/Document.h"

// A plain ("txt") or rich ("rtf", "rtfd", "rta") text document. A rich
// document also keeps its plain text in the hidden ".%@.txt" companion,
// written when it closes.
class TextDocument : public Document
{
public:
    explicit TextDocument(const QUrl& fileUrl);

    QString text() const;
    void setText(const QString& text);

    // True when the file's extension is exactly "rta", "rtf" or "rtfd".
    bool isRichText() const;

    // Closes on the document queue and completes there; a successful close of
    // a rich document then writes its plain-text companion (best effort).
    bool close(platform::Error* error = nullptr) override;
    void closeWithCompletionHandler(CompletionHandler handler) override;

protected:
    bool loadFromContents(
        const QByteArray& contents, const QString& typeName, platform::Error* error) override;
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;

private:
    void writePlainTextCompanion();

    mutable std::mutex m_textMutex;
    QString m_text;
};
