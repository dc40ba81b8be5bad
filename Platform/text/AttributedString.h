#pragma once

#include <functional>

#include <QList>
#include <QString>

#include "text/TextAttributes.h"

class QTextBlock;
class QTextBlockFormat;
class QTextDocument;

namespace platform {

// Text with attributes, held as a string and a list of runs that cover it
// exactly, adjacent runs always differing. A value type: copies are
// independent (attachments are shared immutable data).
class AttributedString
{
public:
    struct Run
    {
        int start = 0;
        int length = 0;
        TextAttributes attributes;
    };

    static constexpr QChar attachmentCharacter = QChar(0xFFFC);

    AttributedString() = default;
    explicit AttributedString(const QString& string, const TextAttributes& attributes = {});

    const QString& string() const { return m_string; }
    int length() const { return int(m_string.size()); }
    bool isEmpty() const { return m_string.isEmpty(); }
    const QList<Run>& runs() const { return m_runs; }

    // The attributes at `index` (0 <= index < length()); defaults when out of range.
    TextAttributes attributesAt(int index) const;
    // The run containing `index`, or nullptr when out of range.
    const Run* runAt(int index) const;

    // Room for a string of `characters` in `runs`, so that appending up to
    // that moves nothing made before.
    void reserve(int characters, int runs);
    void append(const QString& text, const TextAttributes& attributes);
    void append(const AttributedString& other);
    // Appends U+FFFC carrying `attachment`.
    void appendAttachment(const TextAttachment& attachment, const TextAttributes& attributes = {});
    // Gives the characters from `start` to the end the alignment `alignment`,
    // as a reader does once the paragraph appended last ends: only the runs
    // from `start` on are gone through.
    void setAlignmentFrom(int start, TextAlignment alignment);

    // Replaces the attributes over a range (clamped to the string).
    void setAttributes(int start, int length, const TextAttributes& attributes);
    // Changes the attributes over a range with `change`, run by run.
    void modifyAttributes(int start, int length, const std::function<void(TextAttributes&)>& change);

    // The part of the string in a range (clamped).
    AttributedString substring(int start, int length) const;

    // True when the string holds U+FFFC.
    bool containsAttachments() const;
    // The attachments in text order.
    QList<TextAttachment> attachments() const;

    bool operator==(const AttributedString& other) const;
    bool operator!=(const AttributedString& other) const { return !(*this == other); }

    // Fills `document` (cleared first) for display and editing; attachments
    // become image characters carrying their file name and contents, and the
    // document is set to find no picture but those.
    void toTextDocument(QTextDocument* document) const;
    // The same for the paragraphs in [start, end) alone: `start` begins a
    // paragraph and `end` ends one (at its break or the string's end). Each
    // paragraph is as the whole string's document has it, so that the part
    // lays out as it would within the whole.
    void toTextDocument(QTextDocument* document, int start, int end) const;
    // Adds the characters [start, end) at the end of `document`, which holds
    // those before `start` (as filled from this string, and as the user has
    // changed them since): a long text goes into a shown document in pieces
    // this way. `start` and `end` may fall anywhere.
    void appendToTextDocument(QTextDocument* document, int start, int end) const;
    static AttributedString fromTextDocument(const QTextDocument& document);
    // The same a piece at a time: appends to `result` (made so far from the
    // blocks before `block`) the blocks from `block` on, one at least and
    // more while `goOn` answers true; answers the block to go on from
    // (invalid at the end).
    static QTextBlock appendFromTextDocument(const QTextDocument& document, QTextBlock block,
        AttributedString& result, const std::function<bool()>& goOn);

    // Qt lays a paragraph out whole at every change to it, so a paragraph
    // longer than this is put into a document as several blocks, cut after a
    // space where one is near; the blocks that go on a paragraph carry
    // `continuesParagraphProperty` (a block format property), and their
    // breaks are not part of the text.
    static constexpr int longestShownBlock = 4096;
    static const int continuesParagraphProperty;
    // The text of the range [start, end) of `document` (to its end when `end`
    // is negative), the breaks between a paragraph's blocks left out.
    static QString plainTextOf(const QTextDocument& document, int start = 0, int end = -1);

private:
    void normalize();
    QTextBlockFormat blockFormatAt(int position) const;
    // Puts [start, end) into `document`, at its end or as its start, a long
    // paragraph as bounded blocks.
    void fill(QTextDocument* document, int start, int end, bool atEnd) const;

    QString m_string;
    QList<Run> m_runs;
};

} // namespace platform

// A run moves by its bytes (its strings and colours do, and a shared pointer
// holds no pointer to itself): a long list of runs grows without copying each.
Q_DECLARE_TYPEINFO(platform::AttributedString::Run, Q_RELOCATABLE_TYPE);
