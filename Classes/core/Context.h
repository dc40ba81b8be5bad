#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <QString>

namespace platform {
class DispatchQueue;
}
class Document;

// The editing context of the process: the document last opened or printed
// (which the plain-text print renderer draws; a screen is handed its own
// document when it is made) and the sharing status line. Every field is read
// and replaced whole under the context's lock.
class Context
{
public:
    Context();

    // The shared context, made on first use (thread-safe).
    static std::shared_ptr<Context> current();
    // Replaces the shared context; none makes the next current() start afresh.
    static void setCurrent(std::shared_ptr<Context> context);
    // Changes whenever the current context or its document is replaced, so
    // that a reader may keep what it looked up until then.
    static std::uint64_t documentGeneration();
    // The serial "iCloud queue" on which documents are opened, saved and closed.
    static platform::DispatchQueue& iCloudQueue();

    std::shared_ptr<Document> document() const;
    void setDocument(const std::shared_ptr<Document>& document);
    bool isModified() const;
    void setModified(bool modified);
    QString promptMessage() const; // null when none
    void setPromptMessage(const QString& message);

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<Document> m_document;
    bool m_modified = false;
    QString m_promptMessage;
};
