#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

class QFileDevice;
#include "document/Document.h"
#include "foundation/PlainTextCodec.h"
#include "text/AttributedString.h"
#include "text/PlainTextBuffer.h"

// A plain ("txt") or rich ("rtf", "rtfd", "rta") text document. A rich
// document also keeps its plain text in the hidden ".%@.txt" companion,
// written when it closes.
class TextDocument : public Document
{
public:
    explicit TextDocument(const QUrl& fileUrl);

    std::shared_ptr<Document> makeDocumentOfSameClass(const QUrl& url) const override;

    QString text() const;
    void setText(const QString& text);
    // Takes an editor's buffer as the plain text (a copy, which shares the
    // buffer's characters: cheap at any length). text() puts it together
    // when asked; a save in a Unicode form writes it piece by piece.
    void setText(const platform::PlainTextBuffer& text);

    // The rich text; absent when rich data could not be read.
    std::optional<platform::AttributedString> attributedText() const;
    void setAttributedText(const std::optional<platform::AttributedString>& text);
    // When the rich data read last could not be read: why, and the text
    // read before the spot that stopped the reading (to be shown, never
    // saved). Empty otherwise.
    QString richTextFault() const;
    platform::AttributedString textReadBeforeFault() const;

    // A long plain text (or one coming through a pipe) is read in two steps
    // when the opener asks for its beginning: the handler is called on the
    // reading thread once the beginning is read, before the rest is, for a
    // screen to show it meanwhile (firstPartUntilRead). Taken by the next
    // open; a text read whole at once never calls it.
    void setFirstPartHandler(std::function<void()> handler);
    // While the rest of such a text is read: the text of its beginning, each
    // line ending a "\n" as in text() (see PlainTextCodec::decodeBeginning:
    // the whole file may read otherwise), and `whenRead` is called on the
    // reading thread once the open has ended, with its result. Otherwise
    // nothing, and the handler is dropped.
    std::optional<QString> firstPartUntilRead(std::function<void(bool opened)> whenRead);

    bool open(platform::Error* error = nullptr) override;

    // True when the file's extension is exactly "rta", "rtf" or "rtfd".
    bool isRichText() const;
    // True when the rich text holds an attachment character (U+FFFC).
    bool containsAttachments() const;
    // The RTF read last held tables, notes, headers or footers, which the
    // rich text cannot keep: saving turns them into plain paragraphs or
    // leaves them out.
    bool holdsPartsNotKept() const { return m_holdsPartsNotKept; }

    // Closes on the document queue and completes there; a successful close of
    // a rich document then writes its plain-text companion (best effort) when
    // it wrote the document or finds no companion.
    bool close(platform::Error* error = nullptr) override;
    void closeWithCompletionHandler(CompletionHandler handler) override;

    // Also the plain-text companion, once this document made it: other
    // documents of the same base name share that companion's name, and one
    // that was there before is theirs.
    QStringList ownCompanionPaths() const override;

protected:
    bool loadFromContents(
        const QByteArray& contents, const QString& typeName, platform::Error* error) override;
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;
    // An ".rtfd" package folder is read and written as a package; files in
    // any other form go through loadFromContents / contentsForType.
    bool readFromURL(const QUrl& url, platform::Error* error) override;
    bool writeContents(const QByteArray& contents, const QUrl& url, platform::Error* error) override;

private:
    enum class LineEnding { Lf, CrLf, Cr };
    // Turns every line ending of `text` into "\n"; answers the one it held most.
    static LineEnding takeLineEndings(QString& text);
    static QString withLineEndings(const QString& text, LineEnding ending);
    static bool isUnicode(platform::PlainTextCodec::Encoding encoding);
    static bool writeInPieces(QFileDevice& file, const platform::PlainTextBuffer& text,
        const platform::PlainTextCodec::Form& form, LineEnding ending, QString* reason);

    bool isPackage(const QUrl& url) const;
    // False, with the sizes told, when a text of `size` bytes needs more
    // memory than an open file may take.
    bool fitsInMemory(const QString& path, qint64 size, platform::Error* error) const;
    // Reads a plain text's beginning, hands it out, then reads the rest.
    bool readInTwoSteps(const QUrl& url, std::function<void()> firstPartRead, platform::Error* error);
    void writePlainTextCompanion();
    // The rich text read, or, when none, the fault and what was read before it.
    void takeRichText(const std::optional<platform::AttributedString>& rich,
        platform::AttributedString readBeforeFault, const QString& fault);

    mutable std::mutex m_textMutex;
    // The two-step read (guarded by m_textMutex): the handler asked for, the
    // beginning while the rest is read, and who waits for the rest.
    std::function<void()> m_firstPartHandler;
    std::optional<QString> m_firstPart;
    std::vector<std::function<void(bool)>> m_whenRead;
    QString m_text;
    // The plain text, when it came from an editor's buffer (m_text is then empty).
    std::optional<platform::PlainTextBuffer> m_buffer;
    // Set by contentsForType for the writeContents that follows on the same thread.
    bool m_writeBufferInPieces = false;
    std::optional<platform::AttributedString> m_attributedText = platform::AttributedString();
    QString m_richTextFault;
    platform::AttributedString m_textReadBeforeFault;
    std::atomic<bool> m_madePlainTextCompanion = false;
    std::atomic<bool> m_holdsPartsNotKept = false;
    // The form plain text was read in and is written back in; a new file is
    // UTF-8. Guarded by m_textMutex.
    platform::PlainTextCodec::Form m_form;
    // The plain text holds "\n" between its lines; the file holds the line
    // ending it had most of (a new file: "\n"), written back at every break.
    std::atomic<LineEnding> m_lineEnding = LineEnding::Lf;
};
