/*
 * Keeps a string with its attributes as runs, and moves it to and from a QTextDocument. The runs
 * are sorted by start and cover the string end to end. append and normalize merge neighbouring
 * runs with equal attributes, except that an attachment character keeps a run of its own. fill
 * writes a range into a document, one block per paragraph, and splits a paragraph longer than
 * longestShownBlock into several blocks marked with continuesParagraphProperty.
 * appendFromTextDocument and plainTextOf read those blocks back and join the marked ones without a
 * break, so a text that was split comes back whole.
 */
#include "AttributedString.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace platform {

namespace {

// Properties of an image character that carry its attachment.
constexpr int attachmentFileNameProperty = QTextFormat::UserProperty + 0x100;
// Both properties travel on the image format, so a document that is read back gives the
// attachment's name and bytes as they were put in.
constexpr int attachmentContentsProperty = QTextFormat::UserProperty + 0x101;

// Where a paragraph longer than a shown block is cut: after the last space
// among the block's final characters, else at the full length.
constexpr int kCutSearch = 256;

// With L for longestShownBlock and a 2L-character paragraph starting at 0, limit is L. If the last
// space at or below index L-1 is at L-10, the cut is at L-9, so the space stays with the first
// block. Only kCutSearch characters are looked at before limit; when none of them is a space, the
// cut falls exactly at limit.
int shownBlockEnd(const QString& string, int position, int end)
{
    if (end - position <= AttributedString::longestShownBlock)
        return end;
    const int limit = position + AttributedString::longestShownBlock;
    for (int i = limit - 1; i >= limit - kCutSearch; --i) {
        if (string.at(i).isSpace())
            return i + 1;
    }
    return limit;
}

// Leaves a paragraph's break out of the text when `block` goes on the
// paragraph before it.
bool continuesParagraph(const QTextBlock& block)
{
    // fill sets this property on each block it opens inside a paragraph, and nowhere else.
    return block.blockFormat().boolProperty(AttributedString::continuesParagraphProperty);
}

// Keeps only the RGBA value, so a color read from a document comes back in RGB form; an invalid
// color stays invalid.
QColor plainColor(const QColor& color)
{
    return color.isValid() ? QColor::fromRgba(color.rgba()) : QColor();
}

// Sets only what differs from a default TextAttributes, so unset properties stay absent and
// attributesOf reads them back as defaults.
QTextCharFormat charFormat(const TextAttributes& attributes)
{
    QTextCharFormat format;
    if (!attributes.fontFamily.isEmpty())
        format.setFontFamilies(QStringList {attributes.fontFamily});
    if (attributes.fontSize > 0)
        format.setFontPointSize(attributes.fontSize);
    if (attributes.bold)
        format.setFontWeight(QFont::Bold);
    if (attributes.italic)
        format.setFontItalic(true);
    if (attributes.underline)
        format.setFontUnderline(true);
    if (attributes.strikethrough)
        format.setFontStrikeOut(true);
    if (attributes.foregroundColor.isValid())
        format.setForeground(attributes.foregroundColor);
    if (attributes.backgroundColor.isValid())
        format.setBackground(attributes.backgroundColor);
    if (!attributes.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(attributes.link);
    }
    return format;
}

// The block's alignment is passed in, because a character format holds none. Any weight from
// DemiBold up counts as bold. A font size is taken only when the format sets one.
TextAttributes attributesOf(const QTextCharFormat& format, TextAlignment alignment)
{
    TextAttributes attributes;
    attributes.fontFamily = format.fontFamilies().toStringList().value(0);
    if (format.hasProperty(QTextFormat::FontPointSize))
        attributes.fontSize = format.fontPointSize();
    attributes.bold = format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() >= QFont::DemiBold;
    attributes.italic = format.fontItalic();
    attributes.underline = format.fontUnderline();
    attributes.strikethrough = format.fontStrikeOut();
    if (format.hasProperty(QTextFormat::ForegroundBrush))
        attributes.foregroundColor = plainColor(format.foreground().color());
    if (format.hasProperty(QTextFormat::BackgroundBrush))
        attributes.backgroundColor = plainColor(format.background().color());
    if (format.isAnchor())
        attributes.link = format.anchorHref();
    attributes.alignment = alignment;
    return attributes;
}

// AlignAbsolute keeps Left and Right from being mirrored in right-to-left text. Natural falls
// through to AlignLeft, but blockFormatAt never asks for it, so a natural paragraph gets no
// alignment property at all.
Qt::Alignment qtAlignment(TextAlignment alignment)
{
    switch (alignment) {
    case TextAlignment::Left:
        return Qt::AlignLeft | Qt::AlignAbsolute;
    case TextAlignment::Center:
        return Qt::AlignHCenter;
    case TextAlignment::Right:
        return Qt::AlignRight | Qt::AlignAbsolute;
    case TextAlignment::Justified:
        return Qt::AlignJustify;
    case TextAlignment::Natural:
        break;
    }
    return Qt::AlignLeft;
}

// The order matters for flags that overlap. Center is tested first, so a combined value reads as
// centered. A block with no alignment property reads as Natural, which completes the round trip
// with qtAlignment.
TextAlignment alignmentOf(const QTextBlockFormat& format)
{
    if (!format.hasProperty(QTextFormat::BlockAlignment))
        return TextAlignment::Natural;
    const Qt::Alignment horizontal = format.alignment() & Qt::AlignHorizontal_Mask;
    if (horizontal & Qt::AlignHCenter)
        return TextAlignment::Center;
    if (horizontal & Qt::AlignJustify)
        return TextAlignment::Justified;
    if (horizontal & Qt::AlignRight)
        return TextAlignment::Right;
    if (horizontal & Qt::AlignLeft)
        return TextAlignment::Left;
    return TextAlignment::Natural;
}

// Encodes into memory; when saving fails, the array stays empty.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

AttributedString::AttributedString(const QString& string, const TextAttributes& attributes)
{
    append(string, attributes);
}

const AttributedString::Run* AttributedString::runAt(int index) const
{
    // For example, with runs starting at 0, 5 and 9, index 7 finds upper_bound at the run starting
    // at 9 and answers the run starting at 5.
    if (index < 0 || index >= length())
        return nullptr;
    // Runs are sorted by start: binary search for the last run starting at or before index.
    auto it = std::upper_bound(
        m_runs.cbegin(), m_runs.cend(), index, [](int value, const Run& run) { return value < run.start; });
    return it == m_runs.cbegin() ? nullptr : &*(it - 1);
}

TextAttributes AttributedString::attributesAt(int index) const
{
    const Run* run = runAt(index);
    // An index outside the string gives default attributes.
    return run ? run->attributes : TextAttributes {};
}

void AttributedString::reserve(int characters, int runs)
{
    m_string.reserve(characters);
    m_runs.reserve(runs);
}

void AttributedString::append(const QString& text, const TextAttributes& attributes)
{
    if (text.isEmpty())
        return;
    const int start = length();
    m_string += text;
    // Only text without an attachment can grow the last run. Each attachment character appended
    // here therefore starts a run of its own.
    if (!m_runs.isEmpty() && m_runs.last().attributes == attributes && !attributes.attachment)
        m_runs.last().length += int(text.size());
    else
        m_runs.append(Run {start, int(text.size()), attributes});
}

void AttributedString::append(const AttributedString& other)
{
    // Going through the one-run append merges the first run of `other` into our last run when
    // their attributes are equal.
    for (const Run& run : other.m_runs)
        append(other.m_string.mid(run.start, run.length), run.attributes);
}

void AttributedString::appendAttachment(const TextAttachment& attachment, const TextAttributes& attributes)
{
    TextAttributes withAttachment = attributes;
    withAttachment.attachment = std::make_shared<const TextAttachment>(attachment);
    // One attachmentCharacter, carrying its own shared copy of the attachment.
    append(QString(attachmentCharacter), withAttachment);
}

void AttributedString::setAlignmentFrom(int start, TextAlignment alignment)
{
    // Alignment is set from `start` to the end of the string. A start outside the string changes
    // nothing.
    if (start < 0 || start >= length())
        return;
    // The runs cover the string from 0: one holds `start`.
    qsizetype first = m_runs.size() - 1;
    while (m_runs[first].start > start)
        --first;
    // Example: runs [0,5 Left] and [5,5 Left] with start 3 and Center. The first run splits into
    // [0,3 Left] and [3,2 Center]. The merge below then gives [0,3 Left] and [3,7 Center].
    if (m_runs[first].start < start) {
        // A run reaching over `start` keeps what it has before it.
        Run& before = m_runs[first];
        if (before.attributes.alignment != alignment) {
            Run from = before;
            from.start = start;
            from.length = before.start + before.length - start;
            before.length = start - before.start;
            m_runs.insert(first + 1, from);
        }
        ++first;
    }
    for (qsizetype i = first; i < m_runs.size(); ++i)
        m_runs[i].attributes.alignment = alignment;
    // Runs that now have the same attributes become one, as append makes them.
    qsizetype last = qMax<qsizetype>(first - 1, 0);
    for (qsizetype i = last + 1; i < m_runs.size(); ++i) {
        if (m_runs[last].attributes == m_runs[i].attributes && !m_runs[i].attributes.attachment) {
            m_runs[last].length += m_runs[i].length;
        } else if (++last != i) {
            m_runs[last] = std::move(m_runs[i]);
        }
    }
    m_runs.resize(last + 1);
}

void AttributedString::setAttributes(int start, int length, const TextAttributes& attributes)
{
    modifyAttributes(start, length, [&attributes](TextAttributes& current) { current = attributes; });
}

void AttributedString::modifyAttributes(
    int start, int length, const std::function<void(TextAttributes&)>& change)
{
    // The sum is taken in 64 bits, so a length such as INT_MAX cannot overflow; the end is clamped
    // to the string. A negative length counts as 0, and an empty range changes nothing.
    const int end = int(qBound(qint64(0), qint64(start) + qMax(0, length), qint64(this->length())));
    start = qBound(0, start, end);
    if (start == end)
        return;
    QList<Run> result;
    result.reserve(m_runs.size() + 2);
    // Each run overlapping the range is cut into up to three pieces: before the range, inside it
    // (the only piece passed to `change`), and after it. Runs outside the range are copied
    // unchanged.
    for (const Run& run : std::as_const(m_runs)) {
        const int runEnd = run.start + run.length;
        if (runEnd <= start || run.start >= end) {
            result.append(run);
            continue;
        }
        if (run.start < start)
            result.append(Run {run.start, start - run.start, run.attributes});
        Run changed {qMax(run.start, start), qMin(runEnd, end) - qMax(run.start, start), run.attributes};
        change(changed.attributes);
        result.append(changed);
        if (runEnd > end)
            result.append(Run {end, runEnd - end, run.attributes});
    }
    m_runs = result;
    // Joins pieces that `change` left equal to their neighbours, so the runs are merged the same
    // way append merges them.
    normalize();
}

void AttributedString::normalize()
{
    // Drops empty runs. Equality and runAt depend on the runs being kept this way.
    QList<Run> merged;
    merged.reserve(m_runs.size());
    for (const Run& run : std::as_const(m_runs)) {
        if (run.length <= 0)
            continue;
        // A character with an attachment always keeps a run of its own.
        if (!merged.isEmpty() && merged.last().attributes == run.attributes && !run.attributes.attachment)
            merged.last().length += run.length;
        else
            merged.append(run);
    }
    m_runs = merged;
}

AttributedString AttributedString::substring(int start, int length) const
{
    // Clamped like modifyAttributes. The pieces are appended again, so the result's runs start at
    // 0 and are merged.
    const int end = int(qBound(qint64(0), qint64(start) + qMax(0, length), qint64(this->length())));
    start = qBound(0, start, end);
    AttributedString result;
    for (const Run& run : m_runs) {
        const int from = qMax(run.start, start);
        const int to = qMin(run.start + run.length, end);
        if (from < to)
            result.append(m_string.mid(from, to - from), run.attributes);
    }
    return result;
}

bool AttributedString::containsAttachments() const
{
    // Searches the characters, not the runs, so an attachmentCharacter in the text counts even
    // without an attachment.
    return m_string.contains(attachmentCharacter);
}

QList<TextAttachment> AttributedString::attachments() const
{
    QList<TextAttachment> result;
    // One entry per attachment run, in text order.
    for (const Run& run : m_runs) {
        if (run.attributes.attachment)
            result.append(*run.attributes.attachment);
    }
    return result;
}

bool AttributedString::operator==(const AttributedString& other) const
{
    // Compares run by run, so two strings with the same text and attributes are equal only when
    // their runs are merged the same way, which append and normalize ensure.
    if (m_string != other.m_string || m_runs.size() != other.m_runs.size())
        return false;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        const Run& a = m_runs[i];
        const Run& b = other.m_runs[i];
        if (a.start != b.start || a.length != b.length || a.attributes != b.attributes)
            return false;
    }
    return true;
}

void AttributedString::toTextDocument(QTextDocument* document) const
{
    toTextDocument(document, 0, length());
}

void AttributedString::toTextDocument(QTextDocument* document, int start, int end) const
{
    // The provider answers every name that was not added with addResource, so an image whose
    // picture could not be decoded shows nothing instead of being loaded from a file or URL.
    document->clear();
    // The pictures are the attachments' own; nothing is ever looked up
    // elsewhere (a file named by an image's name, say).
    document->setResourceProvider([](const QUrl&) { return QVariant::fromValue(QByteArray()); });
    fill(document, start, end, false);
}

void AttributedString::appendToTextDocument(QTextDocument* document, int start, int end) const
{
    fill(document, start, end, true);
}

QTextBlockFormat AttributedString::blockFormatAt(int position) const
{
    // A paragraph takes the alignment of its first character (its break, when empty).
    QTextBlockFormat format;
    // At the end of the string, attributesAt gives defaults and no alignment is set.
    const TextAlignment alignment = attributesAt(position).alignment;
    if (position < length() && alignment != TextAlignment::Natural)
        format.setAlignment(qtAlignment(alignment));
    return format;
}

void AttributedString::fill(QTextDocument* document, int start, int end, bool atEnd) const
{
    // Clamped the same way as modifyAttributes.
    end = qBound(0, end, length());
    start = qBound(0, start, end);
    // One edit, without undo steps: a long text fills many times faster.
    // (Turning undo off compacts the document's storage, so it is done only
    // when it is on.)
    const bool undoRedo = document->isUndoRedoEnabled();
    if (undoRedo)
        document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    if (atEnd) {
        // Moved within the edit, which asks for no layout on the way.
        cursor.movePosition(QTextCursor::End);
    } else {
        // A cleared document has a single empty block. It gets the paragraph format of the
        // character at `start`.
        cursor.setBlockFormat(blockFormatAt(start));
        // A paragraph after a break has the break's character format (which
        // sizes the paragraph when it is empty).
        if (start > 0)
            cursor.setBlockCharFormat(charFormat(attributesAt(start - 1)));
    }
    // The characters in the block being filled: those the cursor's block
    // already holds, as far as they are the string's own paragraph before
    // `start` (a shown block is never longer).
    const int searched = qMin(start, int(longestShownBlock));
    // Example: start 10 with a "\n" at index 2 gives a paragraphPart of 7. A freshly cleared block
    // of length 1 (its separator only) makes blockLength 0. When a previous call appended
    // characters 3 to 9 to the last block, its length is 8, so blockLength becomes 7.
    const int breakBefore
        = int(QStringView(m_string).sliced(start - searched, searched).lastIndexOf(QLatin1Char('\n')));
    const int paragraphPart = breakBefore < 0 ? searched : searched - breakBefore - 1;
    int blockLength = qBound(0, cursor.block().length() - 1, paragraphPart);
    const Run* first = runAt(start);
    // With an empty range, runAt answers null and the loop is skipped.
    for (qsizetype i = first ? first - m_runs.constData() : m_runs.size(); i < m_runs.size(); ++i) {
        const Run& run = m_runs[i];
        if (run.start >= end)
            break;
        const QTextCharFormat format = charFormat(run.attributes);
        // The image character counts as one character toward the block's length.
        if (run.attributes.attachment) {
            const TextAttachment& attachment = *run.attributes.attachment;
            QTextImageFormat image;
            image.merge(format);
            // Named by its place, so that pieces of one text never share a name.
            const QString name = QStringLiteral("attachment:%1").arg(run.start);
            image.setName(name);
            image.setProperty(attachmentFileNameProperty, attachment.fileName);
            image.setProperty(attachmentContentsProperty, attachment.contents);
            if (attachment.size.isValid() && !attachment.size.isEmpty()) {
                image.setWidth(attachment.size.width());
                image.setHeight(attachment.size.height());
            }
            const QByteArray imageFormat = attachment.imageFormat();
            // Bytes whose format is unknown or cannot be decoded add no picture, but the image
            // character and its properties are still inserted.
            const QImage picture = imageFormat.isEmpty()
                ? QImage()
                : QImage::fromData(attachment.contents, imageFormat.constData());
            if (!picture.isNull())
                document->addResource(QTextDocument::ImageResource, QUrl(name), picture);
            cursor.insertImage(image);
            ++blockLength;
            continue;
        }
        const int runEnd = qMin(run.start + run.length, end);
        int position = qMax(run.start, start);
        while (position < runEnd) {
            // (Looked for within the run alone: a long text is filled in
            // pieces, and a paragraph may be megabytes long.)
            const qsizetype breakAt
                = QStringView(m_string).sliced(position, runEnd - position).indexOf(QLatin1Char('\n'));
            // The "\n" itself is never inserted as text. It becomes a block break, and position
            // moves past it.
            const int lineEnd = breakAt < 0 ? runEnd : position + int(breakAt);
            // A long paragraph goes in as blocks of at most a shown block's
            // length, counted across its runs.
            while (lineEnd - position > longestShownBlock - blockLength) {
                // The block began blockLength characters ago; a cut found
                // before `position` ends it here.
                const int pieceEnd = qMax(position, shownBlockEnd(m_string, position - blockLength, lineEnd));
                if (pieceEnd > position)
                    cursor.insertText(m_string.mid(position, pieceEnd - position), format);
                // The new block copies the current alignment and is marked as continuing, so
                // readers put no "\n" before it.
                QTextBlockFormat continued = cursor.blockFormat();
                continued.setProperty(continuesParagraphProperty, true);
                cursor.insertBlock(continued, format);
                blockLength = 0;
                position = pieceEnd;
            }
            if (lineEnd > position)
                cursor.insertText(m_string.mid(position, lineEnd - position), format);
            blockLength += lineEnd - position;
            if (lineEnd < runEnd) {
                // The next paragraph takes its alignment from its first character. The break's
                // character format becomes the new block's character format.
                cursor.insertBlock(blockFormatAt(lineEnd + 1), format);
                blockLength = 0;
            }
            position = lineEnd + 1;
        }
    }
    cursor.endEditBlock();
    // Undo is turned back on only if it was on before the fill.
    if (undoRedo)
        document->setUndoRedoEnabled(true);
}

AttributedString AttributedString::fromTextDocument(const QTextDocument& document)
{
    AttributedString result;
    appendFromTextDocument(document, document.begin(), result, [] { return true; });
    return result;
}

QTextBlock AttributedString::appendFromTextDocument(const QTextDocument& document, QTextBlock block,
    AttributedString& result, const std::function<bool()>& goOn)
{
    // goOn is asked before every block but the first, so each call reads at least one valid block.
    // The block that is returned is the first one not read (invalid at the end), from which a
    // later call resumes.
    for (bool first = true; block.isValid() && (first || goOn()); block = block.next(), first = false) {
        const TextAlignment alignment = alignmentOf(block.blockFormat());
        if (block != document.begin() && !continuesParagraph(block)) {
            // The paragraph break takes the attributes of the text before it
            // (of the empty paragraph itself when there is none).
            const QTextBlock previous = block.previous();
            TextAttributes before = attributesOf(previous.charFormat(), alignmentOf(previous.blockFormat()));
            // When the result already holds text, the break takes the last character read, minus
            // its attachment. A fresh result takes the previous block's character format instead.
            if (previous.length() > 1 && !result.isEmpty())
                before = result.attributesAt(result.length() - 1).withoutAttachment();
            result.append(QStringLiteral("\n"), before);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            TextAttributes attributes = attributesOf(format, alignment);
            if (!format.isImageFormat()) {
                result.append(fragment.text(), attributes);
                continue;
            }
            const QTextImageFormat image = format.toImageFormat();
            TextAttachment attachment;
            attachment.fileName = image.property(attachmentFileNameProperty).toString();
            attachment.contents = image.property(attachmentContentsProperty).toByteArray();
            // Qt puts a run of identical images in one fragment, so each of its characters becomes
            // an attachment of its own.
            if (attachment.contents.isEmpty()) {
                // A picture put in by the editor: keep it as PNG.
                const QVariant resource = document.resource(QTextDocument::ImageResource, QUrl(image.name()));
                const QImage picture = resource.value<QImage>();
                if (!picture.isNull())
                    attachment.contents = pngOf(picture);
                if (attachment.fileName.isEmpty())
                    attachment.fileName = QStringLiteral("Image.png");
            }
            if (image.width() > 0 && image.height() > 0)
                attachment.size = QSizeF(image.width(), image.height());
            for (int i = 0; i < fragment.length(); ++i)
                result.appendAttachment(attachment, attributes);
        }
    }
    return block;
}

const int AttributedString::continuesParagraphProperty = QTextFormat::UserProperty + 0x102;

QString AttributedString::plainTextOf(const QTextDocument& document, int start, int end)
{
    const int documentEnd = qMax(0, document.characterCount() - 1);
    // A negative end means the document's end. characterCount() minus one leaves out the final
    // paragraph separator.
    end = end < 0 ? documentEnd : qBound(0, end, documentEnd);
    start = qBound(0, start, end);
    QString text;
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int blockStart = block.position();
        // Blocks that fill split from one paragraph are joined with no "\n" between them.
        if (blockStart > start && !continuesParagraph(block))
            text += QLatin1Char('\n');
        const int from = qMax(start, blockStart) - blockStart;
        // block.length() includes the block's separator, which the minus one leaves out.
        const int to = qMin(end, blockStart + block.length() - 1) - blockStart;
        if (to > from)
            text += QStringView(block.text()).mid(from, to - from);
    }
    // Qt's own separators inside a block stand for line breaks.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    // A non-breaking space comes back as a plain space.
    text.replace(QChar::Nbsp, QLatin1Char(' '));
    return text;
}

} // namespace platform
