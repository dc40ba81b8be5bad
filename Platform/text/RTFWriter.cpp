/*
 * Serialises attributed text as RTF. A Writer first scans every run to build the font and colour
 * tables, then writes the header and those tables. It then walks the runs, opening a \pard at each
 * paragraph start and cutting runs at newlines into \par breaks. Character formatting is kept in
 * m_state, so consecutive runs with equal character attributes share one \plain reset. Attachments
 * go through writeAttachment, either as references named by the namer or as embedded pictures, and
 * all text goes through appendEscaped.
 */
#include "RTFWriter.h"

#include <QBuffer>
#include <QImageReader>

namespace platform {

namespace {

// Characters of text as RTF: 7-bit with escapes, \uN? for everything else.
void appendEscaped(QByteArray& out, QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\' || u == '{' || u == '}') {
            out += '\\';
            out += char(u);
        } else if (u == '\t') {
            out += "\\tab ";
        } else if (u == 0x2028) {
            out += "\\line ";
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else if (u >= 0x80) {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
        // Other control characters have no place in RTF text.
    }
}

class Writer
{
public:
    Writer(const AttributedString& text, const RTFWriter::AttachmentNamer& namer)
        : m_text(text)
        , m_namer(namer)
    {
    }

    QByteArray write();

private:
    // Every family was added by collectTables before writing starts, so the index found here is
    // the position written as \fN in the font table.
    int fontIndex(const QString& family) const { return int(m_fonts.indexOf(family)); }
    int colorIndex(const QColor& color) const
    {
        // Index 0 is the table's empty first entry (the ';' right after \colortbl), which means
        // the reader's default colour; real colours start at 1.
        return color.isValid() ? int(m_colors.indexOf(color)) + 1 : 0;
    }
    void collectTables();
    void setCharacterState(const TextAttributes& attributes);
    void writeAttachment(const TextAttachment& attachment);

    const AttributedString& m_text;
    const RTFWriter::AttachmentNamer& m_namer;
    QStringList m_fonts;
    QList<QColor> m_colors;
    QByteArray m_out;
    // Starts at default attributes, so leading runs with default character formatting write no
    // \plain at all.
    TextAttributes m_state; // alignment and attachment unused here
};

void Writer::collectTables()
{
    // Each family and each colour is held once, in order of first use; foreground and background
    // colours share one table.
    for (const AttributedString::Run& run : m_text.runs()) {
        const TextAttributes& a = run.attributes;
        if (!a.fontFamily.isEmpty() && !m_fonts.contains(a.fontFamily))
            m_fonts.append(a.fontFamily);
        for (const QColor& color : {a.foregroundColor, a.backgroundColor}) {
            if (color.isValid() && !m_colors.contains(color))
                m_colors.append(color);
        }
    }
}

void Writer::setCharacterState(const TextAttributes& wanted)
{
    // The attachment and alignment are cleared so that only character formatting decides whether a
    // new \plain is needed; alignment goes into \pard instead.
    TextAttributes target = wanted.withoutAttachment();
    target.alignment = TextAlignment::Natural;
    if (target == m_state)
        return;
    // Reset and set what differs from the defaults: simple, and every reader
    // understands it.
    QByteArray words = "\\plain";
    if (!target.fontFamily.isEmpty())
        words += "\\f" + QByteArray::number(fontIndex(target.fontFamily));
    if (target.fontSize > 0)
        words += "\\fs" + QByteArray::number(qMax(1, qRound(target.fontSize * 2)));
    if (target.bold)
        words += "\\b";
    if (target.italic)
        words += "\\i";
    if (target.underline)
        words += "\\ul";
    if (target.strikethrough)
        words += "\\strike";
    if (target.foregroundColor.isValid())
        words += "\\cf" + QByteArray::number(colorIndex(target.foregroundColor));
    if (target.backgroundColor.isValid()) {
        // Readers differ in which of the two they honour.
        const QByteArray index = QByteArray::number(colorIndex(target.backgroundColor));
        words += "\\cb" + index + "\\chcbpat" + index;
    }
    // The trailing space ends the last control word, so the text that follows is not read as part
    // of it.
    m_out += words + ' ';
    m_state = target;
}

void Writer::writeAttachment(const TextAttachment& attachment)
{
    const QSizeF size = attachment.displaySize();
    QByteArray dimensions;
    // With a namer, the attachment becomes a NeXTGraphic reference to its package file and none of
    // its contents are written.
    if (m_namer) {
        const QString name = m_namer(attachment);
        if (name.isEmpty())
            return;
        m_out += "{{\\NeXTGraphic ";
        appendEscaped(m_out, name);
        // Sizes go out in twips, 20 per point: 36 pt gives \width720.
        if (size.isValid() && !size.isEmpty())
            m_out += " \\width" + QByteArray::number(qRound(size.width() * 20)) + " \\height"
                + QByteArray::number(qRound(size.height() * 20));
        m_out += "\n}\\'ac}";
        return;
    }
    const char* blip = attachment.isPNG() ? "\\pngblip" : attachment.isJPEG() ? "\\jpegblip" : nullptr;
    if (!blip)
        return;
    m_out += "{\\pict";
    m_out += blip;
    // QBuffer needs a non-const array, so the reader probes a copy of the contents.
    QByteArray copy = attachment.contents;
    QBuffer buffer(&copy);
    const QSize pixels = QImageReader(&buffer, attachment.imageFormat()).size();
    // \picw and \pich carry the pixel size, while \picwgoal and \pichgoal carry the display size
    // in twips.
    if (pixels.isValid())
        m_out
            += "\\picw" + QByteArray::number(pixels.width()) + "\\pich" + QByteArray::number(pixels.height());
    if (size.isValid() && !size.isEmpty())
        m_out += "\\picwgoal" + QByteArray::number(qRound(size.width() * 20)) + "\\pichgoal"
            + QByteArray::number(qRound(size.height() * 20));
    m_out += '\n';
    // Hex is written in lines of 128 characters, which is 64 bytes of contents per line.
    const QByteArray hex = attachment.contents.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128) {
        m_out += hex.mid(i, 128);
        m_out += '\n';
    }
    m_out += '}';
}

QByteArray Writer::write()
{
    collectTables();
    m_out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\n";
    if (!m_fonts.isEmpty()) {
        m_out += "{\\fonttbl";
        for (qsizetype i = 0; i < m_fonts.size(); ++i) {
            m_out += "{\\f" + QByteArray::number(i) + "\\fnil ";
            QString name = m_fonts[i];
            // A semicolon ends a font table entry, so it is dropped from the name.
            name.remove(QLatin1Char(';'));
            appendEscaped(m_out, name);
            m_out += ";}";
        }
        m_out += "}\n";
    }
    if (!m_colors.isEmpty()) {
        m_out += "{\\colortbl;";
        for (const QColor& color : std::as_const(m_colors))
            m_out += "\\red" + QByteArray::number(color.red()) + "\\green" + QByteArray::number(color.green())
                + "\\blue" + QByteArray::number(color.blue()) + ';';
        m_out += "}\n";
    }

    const QString& string = m_text.string();
    bool paragraphStart = true;
    // Each run is cut at its newlines. For example, "ab\ncd" starting at 0 with length 5 writes
    // ab, then \par, then a new \pard and cd; the newline itself is never written.
    for (const AttributedString::Run& run : m_text.runs()) {
        int position = run.start;
        const int end = run.start + run.length;
        while (position < end) {
            if (paragraphStart) {
                // Paragraph attributes are those of the paragraph's first character.
                m_out += "\\pard";
                switch (run.attributes.alignment) {
                case TextAlignment::Left:
                    m_out += "\\ql";
                    break;
                case TextAlignment::Center:
                    m_out += "\\qc";
                    break;
                case TextAlignment::Right:
                    m_out += "\\qr";
                    break;
                case TextAlignment::Justified:
                    m_out += "\\qj";
                    break;
                case TextAlignment::Natural:
                    break;
                }
                m_out += ' ';
                paragraphStart = false;
            }
            // \pard does not reset character formatting, so the state carries across paragraphs
            // and is rewritten only when it changes.
            setCharacterState(run.attributes);
            // Each character of a run that has an attachment writes the attachment once and moves
            // one position.
            if (run.attributes.attachment) {
                writeAttachment(*run.attributes.attachment);
                ++position;
                continue;
            }
            int breakAt = int(string.indexOf(QLatin1Char('\n'), position));
            if (breakAt < 0 || breakAt >= end)
                breakAt = end;
            // Empty pieces get no field, and a link that spans a newline becomes one field per
            // paragraph.
            if (!run.attributes.link.isEmpty() && breakAt > position) {
                // A hyperlink field: other programs show its result as the link.
                QString target = run.attributes.link;
                // A double quote would end the field's quoted target, so it is percent-encoded.
                target.replace(QLatin1Char('"'), QLatin1String("%22"));
                m_out += "{\\field{\\*\\fldinst{HYPERLINK \"";
                appendEscaped(m_out, target);
                m_out += "\"}}{\\fldrslt{";
                appendEscaped(m_out, QStringView(string).mid(position, breakAt - position));
                m_out += "}}}";
            } else {
                appendEscaped(m_out, QStringView(string).mid(position, breakAt - position));
            }
            position = breakAt;
            // Only a newline inside the run writes \par; reaching the run's end leaves the
            // paragraph open for the next run.
            if (position < end) {
                m_out += "\\par\n";
                paragraphStart = true;
                ++position;
            }
        }
    }
    m_out += "}\n";
    return m_out;
}

} // namespace

QByteArray RTFWriter::write(const AttributedString& text, const AttachmentNamer& namer)
{
    return Writer(text, namer).write();
}

} // namespace platform
