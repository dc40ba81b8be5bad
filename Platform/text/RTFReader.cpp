/*
 * Turns RTF bytes into an AttributedString with a single-pass scanner: `RTFReader::read` hands RTF
 * data to a `Parser`, whose `run` walks the bytes and keeps a stack of `GroupState` copies, pushed
 * at each '{' and popped at each '}'. Control words are looked up in `keywords()`, and
 * `controlWord` dispatches them by the current group's destination to the font table, colour
 * table, picture, attachment, field or text handlers. Text collects in `m_pending` under one set
 * of attributes and is flushed into `m_text` as a run whenever the attributes change. Bytes in a
 * code page other than 1252 are buffered until the text they belong to ends. Picture and
 * attachment groups become attachments when their group closes, and the loader supplies attachment
 * contents.
 */
#include "RTFReader.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <utility>

#include "foundation/TextDecoding.h"
#include "text/TextCodecSupport.h"

using namespace platform::TextCodecSupport;

namespace platform {

namespace {

// The only faults a parse reports: groups nested past `RTFReader::maximumGroupDepth`, and a \bin
// count longer than the data left.
enum ReaderErrorCode : int { NestedTooDeeply = 1, BinaryPastEnd = 2 };
// Every code gets the same domain; the argument only picks this overload.
QString errorDomainOf(ReaderErrorCode)
{
    return QStringLiteral("RTFReader");
}

// A picture or attachment is shown at most 22 inches (1584 points) on a side,
// the largest paper a document is laid out on: a larger size named by the
// file (a hostile \picwgoal99999999) keeps its proportions within that
// instead of making every layout and paint of its line enormous.
constexpr qreal kLargestPictureSide = 1584;

// Scales down only when a side is over the limit. For example, 3168 × 792 points becomes 1584 ×
// 396, while 800 × 600 is returned as it is.
QSizeF boundedPictureSize(QSizeF size)
{
    if (size.width() > kLargestPictureSide || size.height() > kLargestPictureSide)
        size.scale(kLargestPictureSide, kLargestPictureSide, Qt::KeepAspectRatio);
    return size;
}

// Where the bytes and words of the current group go. Each group inherits its parent's destination
// until a word such as \fonttbl or \pict changes it.
enum class Destination { Text, Skip, FontTable, ColorTable, Picture, AttachmentName, FieldInstruction };

// What a control word means to this reader. Several RTF words share one meaning (every underline
// style is Underline), and words not in the table are Unknown.
enum class Keyword {
    Unknown,
    Plain,
    Pard,
    Bold,
    Italic,
    Underline,
    UnderlineNone,
    Strike,
    FontSize,
    Font,
    DefaultFont,
    ForegroundColor,
    BackgroundColor,
    AlignLeft,
    AlignCenter,
    AlignRight,
    AlignJustified,
    Par,
    Line,
    Tab,
    EmDash,
    EnDash,
    Bullet,
    LeftQuote,
    RightQuote,
    LeftDoubleQuote,
    RightDoubleQuote,
    UnicodeSkip,
    Unicode,
    Binary,
    FontTable,
    ColorTable,
    Red,
    Green,
    Blue,
    Picture,
    PngBlip,
    JpegBlip,
    PictureWidthGoal,
    PictureHeightGoal,
    ShapePicture,
    AttachmentGroup,
    AttachmentWidth,
    Field,
    FieldInstruction,
    FieldResult,
    ListText,
    AttachmentHeight,
    AnsiCodePage,
    FontCharset,
    FontCodePage,
    SkippedDestination,
};

// Built once on first use as a function-local static. Lookups compare the word exactly, case
// included.
const QHash<QByteArray, Keyword>& keywords()
{
    static const QHash<QByteArray, Keyword> table = [] {
        QHash<QByteArray, Keyword> t {
            {"plain", Keyword::Plain},
            {"pard", Keyword::Pard},
            {"b", Keyword::Bold},
            {"i", Keyword::Italic},
            {"ul", Keyword::Underline},
            {"uld", Keyword::Underline},
            {"uldb", Keyword::Underline},
            {"uldash", Keyword::Underline},
            {"uldashd", Keyword::Underline},
            {"uldashdd", Keyword::Underline},
            {"ulhwave", Keyword::Underline},
            {"ulth", Keyword::Underline},
            {"ulw", Keyword::Underline},
            {"ulwave", Keyword::Underline},
            {"ululdbwave", Keyword::Underline},
            {"ulnone", Keyword::UnderlineNone},
            {"strike", Keyword::Strike},
            {"striked", Keyword::Strike},
            {"fs", Keyword::FontSize},
            {"f", Keyword::Font},
            {"deff", Keyword::DefaultFont},
            {"cf", Keyword::ForegroundColor},
            {"cb", Keyword::BackgroundColor},
            {"chcbpat", Keyword::BackgroundColor},
            {"highlight", Keyword::BackgroundColor},
            {"ql", Keyword::AlignLeft},
            {"qc", Keyword::AlignCenter},
            {"qr", Keyword::AlignRight},
            {"qj", Keyword::AlignJustified},
            {"qd", Keyword::AlignJustified},
            {"par", Keyword::Par},
            {"sect", Keyword::Par},
            {"page", Keyword::Par},
            {"line", Keyword::Line},
            {"tab", Keyword::Tab},
            {"cell", Keyword::Tab},
            {"row", Keyword::Par},
            {"emdash", Keyword::EmDash},
            {"endash", Keyword::EnDash},
            {"bullet", Keyword::Bullet},
            {"lquote", Keyword::LeftQuote},
            {"rquote", Keyword::RightQuote},
            {"ldblquote", Keyword::LeftDoubleQuote},
            {"rdblquote", Keyword::RightDoubleQuote},
            {"uc", Keyword::UnicodeSkip},
            {"u", Keyword::Unicode},
            {"bin", Keyword::Binary},
            {"fonttbl", Keyword::FontTable},
            {"colortbl", Keyword::ColorTable},
            {"red", Keyword::Red},
            {"green", Keyword::Green},
            {"blue", Keyword::Blue},
            {"pict", Keyword::Picture},
            {"pngblip", Keyword::PngBlip},
            {"jpegblip", Keyword::JpegBlip},
            {"picwgoal", Keyword::PictureWidthGoal},
            {"pichgoal", Keyword::PictureHeightGoal},
            {"shppict", Keyword::ShapePicture},
            {"NeXTGraphic", Keyword::AttachmentGroup},
            {"attachment", Keyword::AttachmentGroup},
            {"width", Keyword::AttachmentWidth},
            {"height", Keyword::AttachmentHeight},
            {"ansicpg", Keyword::AnsiCodePage},
            {"fcharset", Keyword::FontCharset},
            {"cpg", Keyword::FontCodePage},
            {"field", Keyword::Field},
            {"fldinst", Keyword::FieldInstruction},
            {"fldrslt", Keyword::FieldResult},
            {"listtext", Keyword::ListText},
            {"pntext", Keyword::ListText},
        };
        // Groups whose text is not part of the document.
        for (const char* word : {"stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer",
                 "footerl", "footerr", "footerf", "footnote", "nonshppict", "object", "objdata", "listtable",
                 "listoverridetable", "revtbl", "rsidtbl", "xe", "tc", "txe", "themedata",
                 "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "pgdsctbl", "pntxta",
                 "pntxtb", "expandedcolortbl", "filetbl", "private"})
            t.insert(word, Keyword::SkippedDestination);
        return t;
    }();
    return table;
}

// A control word as read: what it means and its number, if it has one.
struct ControlWord
{
    // Unknown for any word not in `keywords()`.
    Keyword keyword;
    // False for a bare word such as \b, which `textWord` treats as "on".
    bool hasParameter;
    // Already limited by `run` to at most nine digits, so it fits an int; 0 when there are no
    // digits.
    int parameter;

    // \u's number is a signed 16-bit value.
    uint codeUnit() const { return uint(parameter < 0 ? parameter + 65536 : parameter); }
    // \uc: how many bytes stand in for each \u character.
    int unicodeSkip() const { return hasParameter ? qBound(0, parameter, 16) : 1; }
};

// Words that stand for one character of the text.
constexpr std::pair<Keyword, char16_t> kCharacterWords[] = {
    {Keyword::Line, 0x2028},
    {Keyword::Tab, u'\t'},
    {Keyword::EmDash, 0x2014},
    {Keyword::EnDash, 0x2013},
    {Keyword::Bullet, 0x2022},
    {Keyword::LeftQuote, 0x2018},
    {Keyword::RightQuote, 0x2019},
    {Keyword::LeftDoubleQuote, 0x201C},
    {Keyword::RightDoubleQuote, 0x201D},
};

// Words that set the paragraph's alignment.
constexpr std::pair<Keyword, TextAlignment> kAlignmentWords[] = {
    {Keyword::Pard, TextAlignment::Natural},
    {Keyword::AlignLeft, TextAlignment::Left},
    {Keyword::AlignCenter, TextAlignment::Center},
    {Keyword::AlignRight, TextAlignment::Right},
    {Keyword::AlignJustified, TextAlignment::Justified},
};

// The Windows code page of a font's character set (\fcharset), or 0 for the
// document's own code page.
int codePageOfCharset(int charset)
{
    // Charsets not in the table give 0; `fontTableWord` then records no code page, so that font's
    // text falls back to the document's \ansicpg.
    static const QHash<int, int> pages {{77, 10000}, {128, 932}, {129, 949}, {130, 1361}, {134, 936},
        {136, 950}, {161, 1253}, {162, 1254}, {163, 1258}, {177, 1255}, {178, 1256}, {186, 1257}, {204, 1251},
        {222, 874}, {238, 1250}};
    return pages.value(charset, 0);
}

// Copied from the parent at each '{' and discarded at the matching '}', so formatting set inside a
// group stops at its end.
struct GroupState
{
    Destination destination = Destination::Text;
    // A font-table number; -1 while none is chosen, which yields an empty font family.
    int font = -1;
    // In points (the \fs half-points divided by 2); 0 means no size was given.
    qreal fontSize = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    // Indices into the colour table, as given by \cf and \cb.
    int foreground = 0;
    int background = 0;
    TextAlignment alignment = TextAlignment::Natural;
    int unicodeSkip = 1;
    // This group opened a picture or an attachment group; closing it ends that.
    bool ownsPicture = false;
    bool ownsAttachment = false;
    // An attachment group just closed inside this group: its placeholder
    // character follows and is not text.
    bool expectPlaceholder = false;
    // The visible text of a list item's marker (\listtext, \pntext).
    bool listText = false;
    // The target of the hyperlink field whose result this text is.
    QString link;
};

// A list marker drawn from a symbol font (Symbol, Wingdings), which names
// its glyphs by byte, or by that byte in the private use area at U+F0xx:
// the Unicode character that looks the same. Other characters stand.
QChar listMarkerCharacter(QChar c, bool symbolFont)
{
    // Passes through anything outside U+F000–U+F0FF, and, in a symbol font, anything outside
    // 0x20–0xFF. Mapping by the low byte makes U+F0A7 and byte 0xA7 in a symbol font give the same
    // character.
    const char16_t unit = c.unicode();
    if (!(unit >= 0xF000 && unit <= 0xF0FF) && !(symbolFont && unit >= 0x20 && unit <= 0xFF))
        return c;
    switch (unit & 0xFF) {
    case 0xA7:
        return QChar(0x25AA); // ▪ (Wingdings)
    case 0xD8:
        return QChar(0x27A2); // ➢ (Wingdings)
    case 0x76:
        return QChar(0x2756); // ❖ (Wingdings)
    case 0xFC:
        return QChar(0x2713); // ✓ (Wingdings)
    case 0x6F:
        return QChar(0x25E6); // ◦
    case 0x2D:
        return QChar(0x2212); // − (Symbol)
    default:
        return QChar(0x2022); // • (Symbol's 0xB7, and any other)
    }
}

// The target of a HYPERLINK field instruction: its quoted (or first) word,
// a place in the document (\l) as "#name". Empty for any other field.
QString hyperlinkTarget(const QString& instruction)
{
    // Splits the instruction into words. A quote ends an unquoted word in progress and starts or
    // ends a quoted one, whose spaces are kept.
    QStringList words;
    QString word;
    bool quoted = false;
    for (const QChar c : instruction) {
        // A closing quote appends its word even when it is empty, so "" yields an empty word.
        if (c == QLatin1Char('"')) {
            if (quoted || !word.isEmpty())
                words.append(word);
            word.clear();
            quoted = !quoted;
        } else if (!quoted && c.isSpace()) {
            if (!word.isEmpty())
                words.append(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.isEmpty())
        words.append(word);
    // The field name is matched without regard to case, so "hyperlink" is accepted too.
    if (words.isEmpty() || words.first().compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0)
        return {};
    bool place = false;
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (words[i] == QLatin1String("\\l")) {
            place = true;
        } else if (!words[i].startsWith(QLatin1Char('\\'))) {
            return place ? QLatin1Char('#') + words[i] : words[i];
        } else if (words[i].size() == 2 && i + 1 < words.size()) {
            ++i; // a switch's argument: \m, \n, \o "tip", \t "frame"
        }
    }
    return {};
}

// Parses one document with one call to `run`; no state is reset between calls. It holds references
// to the data and the loader, so both must outlive it.
class Parser
{
public:
    Parser(const QByteArray& data, const RTFReader::AttachmentLoader& loader)
        : m_data(data)
        , m_loader(loader)
    {
    }

    // Gives the document read so far, or nullopt and the error once a fault stops the scan.
    std::optional<AttributedString> run(Error* error, AttributedString* readBeforeFault);

private:
    // The stack is non-empty from the start of `run` until the document group closes, and `run`
    // stops then. Callers rely on that.
    GroupState& top() { return m_stack.last(); }
    bool pushGroup();
    void popGroup();
    void controlWord(const QByteArray& word, bool hasParameter, int parameter);
    // A word that starts a group's part (a table, a picture, a field); false
    // for any other word.
    bool groupWord(const ControlWord& control, GroupState& state);
    // The words each part of the document takes.
    void fontTableWord(const ControlWord& control, GroupState& state);
    void colorTableWord(const ControlWord& control);
    void pictureWord(const ControlWord& control);
    void attachmentWord(const ControlWord& control, GroupState& state);
    void fieldInstructionWord(const ControlWord& control, GroupState& state);
    void textWord(const ControlWord& control, GroupState& state);
    // \uc and \u where the characters belong to the text.
    bool unicodeWord(const ControlWord& control, GroupState& state);
    void controlSymbol(char symbol);
    void textByte(unsigned char byte);
    // Bytes of a code page other than 1252 wait here until the text they
    // belong to ends, so that the code page's multi-byte characters decode whole.
    void flushCodeBytes();
    int currentCodePage() const;
    void emitChar(QChar c);
    void emitCodeUnit(uint unit);
    void paragraphBreak();
    void attachmentDone();
    void pictureDone();
    const TextAttributes& currentAttributes();
    void flush();
    AttributedString finish();
    bool skipBinary(int count);
    void markDirty() { m_attributesDirty = true; }

    const QByteArray& m_data;
    const RTFReader::AttachmentLoader& m_loader;
    // Index of the next byte of `m_data` to read.
    qsizetype m_pos = 0;
    QList<GroupState> m_stack;
    // Set by \* and cleared by the very next control word. It marks that word's group as skippable
    // if the word is unknown.
    bool m_starred = false;
    int m_pendingSkip = 0;
    // The \deff font, which \plain restores.
    int m_defaultFont = -1;
    Error m_error;

    int m_codePage = 1252; // \ansicpg
    QHash<int, int> m_fontCodePages; // font number -> code page
    // Must be flushed before any event that changes where or how text goes (a brace or a control
    // word), or it would decode under the wrong state.
    QByteArray m_codeBytes;
    // The code page in effect when the first buffered byte arrived; the whole buffer decodes with
    // it.
    int m_codeBytesPage = 1252;

    QHash<int, QString> m_fonts;
    // The number of the font entry being defined in the table; -1 before its \f word.
    int m_fontEntry = -1;
    QString m_fontName;
    QList<QColor> m_colors;
    // Components of the colour entry being read, committed at its ';'.
    int m_red = 0, m_green = 0, m_blue = 0;
    // False until a component word is seen, which makes an entry with none of them the automatic
    // (invalid) colour.
    bool m_colorSet = false;

    QByteArray m_pictureData;
    // True when the next hex digit is the high half of a new picture byte.
    bool m_pictureHighNibble = true;
    QString m_pictureType;
    QSizeF m_pictureSize;

    QString m_attachmentName;
    QSizeF m_attachmentSize;

    QSet<int> m_symbolFonts; // of \fcharset2
    QString m_fieldInstruction;
    QString m_fieldLink; // of the field being read

    AttributedString m_text;
    QString m_pending;
    // The attributes `m_pending` was collected under; valid only while `m_pending` is non-empty.
    TextAttributes m_pendingAttributes;
    // Valid only while `m_attributesDirty` is false.
    TextAttributes m_cachedAttributes;
    bool m_attributesDirty = true;
    int m_paragraphStart = 0; // where the paragraph being read starts in m_text
    // The alignment of the last character emitted. `finish` uses it for the final paragraph, which
    // has no break of its own.
    TextAlignment m_lastAlignment = TextAlignment::Natural;
};

// Each new group inherits all of its parent's formatting and destination.
bool Parser::pushGroup()
{
    // A fault here ends the scan in `run`.
    if (m_stack.size() >= RTFReader::maximumGroupDepth)
        return fail(&m_error, NestedTooDeeply, QStringLiteral("The text is nested too deeply."));
    GroupState state = top();
    // Cleared so that closing this child does not end the parent's picture or attachment a second
    // time.
    state.ownsPicture = false;
    state.ownsAttachment = false;
    // The placeholder is expected only at the level where the attachment group closed, not in
    // groups opened after it.
    state.expectPlaceholder = false;
    m_stack.append(state);
    return true;
}

void Parser::popGroup()
{
    // The closed group's formatting no longer applies, so the cached attributes must be
    // recomputed.
    const GroupState closed = m_stack.takeLast();
    markDirty();
    // A font entry that ends with its group rather than with ';' (as in {\f1 Name}) is stored
    // here. An entry ended by ';' has already cleared the name.
    if (closed.destination == Destination::FontTable && m_fontEntry >= 0 && !m_fontName.trimmed().isEmpty()) {
        if (m_fonts.size() < RTFReader::maximumTableEntries)
            m_fonts.insert(m_fontEntry, m_fontName.trimmed());
        m_fontName.clear();
    }
    // The document group itself closed: nothing is left to end, and `run` stops.
    if (m_stack.isEmpty())
        return;
    // Groups nested inside the instruction keep its destination, so the link is worked out only
    // when the outermost instruction group closes.
    if (closed.destination == Destination::FieldInstruction
        && top().destination != Destination::FieldInstruction)
        m_fieldLink = hyperlinkTarget(m_fieldInstruction);
    // Runs against the parent, now on top, so the picture or attachment is kept only when the
    // parent is text.
    if (closed.ownsPicture)
        pictureDone();
    if (closed.ownsAttachment) {
        attachmentDone();
        // Lets the parent drop the one placeholder character that follows an attachment group.
        top().expectPlaceholder = true;
    }
}

std::optional<AttributedString> Parser::run(Error* error, AttributedString* readBeforeFault)
{
    const qsizetype size = m_data.size();
    // The outermost group is the document; text after it is ignored.
    m_stack.append(GroupState {});
    // Starts past the '{' that `isRTF` requires; the document group is pushed by hand in its
    // place.
    m_pos = 1;
    while (m_pos < size && !m_stack.isEmpty()) {
        const char c = m_data[m_pos];
        if (c == '{') {
            ++m_pos;
            m_pendingSkip = 0;
            // Buffered code-page bytes are decoded before the group changes, so they keep the
            // attributes and destination they were read under.
            flushCodeBytes();
            if (!pushGroup())
                break;
        } else if (c == '}') {
            ++m_pos;
            m_pendingSkip = 0;
            flushCodeBytes();
            popGroup();
        } else if (c == '\\') {
            ++m_pos;
            if (m_pos >= size)
                break;
            const char next = m_data[m_pos];
            if (!isAsciiLetter(next)) {
                ++m_pos;
                // \'xx is one byte of the current code page. Two bytes are consumed even when they
                // are not both hex digits, and then nothing is emitted. If fewer than two bytes
                // are left, the scan ends.
                if (next == '\'') {
                    // A code-page character given as two hex digits.
                    int value = -1;
                    if (m_pos + 1 < size) {
                        const int high = hexValue(m_data[m_pos]);
                        const int low = hexValue(m_data[m_pos + 1]);
                        if (high >= 0 && low >= 0)
                            value = high * 16 + low;
                        m_pos += 2;
                    } else {
                        m_pos = size;
                    }
                    if (m_pendingSkip > 0)
                        --m_pendingSkip;
                    else if (value >= 0)
                        textByte(uchar(value));
                } else if (m_pendingSkip > 0) {
                    --m_pendingSkip;
                } else {
                    // Escaped braces and backslashes are text bytes (the
                    // trail byte of a multi-byte character may be one).
                    if (next != '\\' && next != '{' && next != '}')
                        flushCodeBytes();
                    controlSymbol(next);
                }
                continue;
            }
            const qsizetype wordStart = m_pos;
            while (m_pos < size && isAsciiLetter(m_data[m_pos]))
                ++m_pos;
            // Cut to 32 bytes. Every keyword is shorter, so a longer word reads as Unknown.
            const QByteArray word = m_data.mid(wordStart, qMin<qsizetype>(m_pos - wordStart, 32));
            bool negative = false;
            if (m_pos < size && m_data[m_pos] == '-') {
                negative = true;
                ++m_pos;
            }
            bool hasParameter = false;
            qint64 parameter = 0;
            // Digits stop counting once the value reaches 100000000. For example, \fs12345678901
            // gives 123456789 and its other digits are consumed but dropped.
            while (m_pos < size && isAsciiDigit(m_data[m_pos])) {
                hasParameter = true;
                if (parameter < 100000000)
                    parameter = parameter * 10 + (m_data[m_pos] - '0');
                ++m_pos;
            }
            if (negative)
                parameter = -parameter;
            // One space ends a control word and is not text.
            if (m_pos < size && m_data[m_pos] == ' ')
                ++m_pos;
            // Checked before the fallback skip, so the binary bytes are passed over whole, never
            // taken as text or counted as one fallback item. A negative or missing count reads 0.
            if (word == "bin") {
                // Binary data is never text, nor part of a Unicode fallback.
                if (!skipBinary(hasParameter ? int(qMax<qint64>(0, parameter)) : 0))
                    break;
                continue;
            }
            if (m_pendingSkip > 0) {
                --m_pendingSkip;
                continue;
            }
            flushCodeBytes();
            controlWord(word, hasParameter, int(parameter));
        } else if (c == '\r' || c == '\n') {
            ++m_pos;
        } else {
            ++m_pos;
            if (m_pendingSkip > 0)
                --m_pendingSkip;
            else
                textByte(uchar(c));
        }
    }
    // Data that ends before the document group closes still keeps its buffered bytes.
    flushCodeBytes();
    if (!m_error.isNull()) {
        if (error)
            *error = m_error;
        // The partial document is built only when a caller asks for it.
        if (readBeforeFault)
            *readBeforeFault = finish();
        return std::nullopt;
    }
    return finish();
}

bool Parser::skipBinary(int count)
{
    // Comparing against the bytes left keeps `m_pos` within the data.
    if (count > m_data.size() - m_pos)
        return fail(&m_error, BinaryPastEnd, QStringLiteral("Binary data runs past the end of the text."));
    if (!m_stack.isEmpty() && top().destination == Destination::Picture)
        m_pictureData.append(m_data.constData() + m_pos, count);
    m_pos += count;
    return true;
}

void Parser::controlSymbol(char symbol)
{
    switch (symbol) {
    case '\\':
    case '{':
    case '}':
        // Sent through `textByte` so it can join buffered code-page bytes as a trail byte.
        textByte(uchar(symbol));
        break;
    case '~':
        emitChar(QChar(0x00A0));
        break;
    case '_':
        emitChar(QChar(0x2011));
        break;
    case '\n':
    case '\r':
        // A backslash followed by a line end is a paragraph break.
        paragraphBreak();
        break;
    case '*':
        // Applies to the next control word only, which reads and clears it.
        m_starred = true;
        break;
    default:
        break; // optional hyphens, index entries and the like show nothing
    }
}

void Parser::controlWord(const QByteArray& word, bool hasParameter, int parameter)
{
    const bool starred = m_starred;
    // Cleared first, so a starred word affects only itself.
    m_starred = false;
    GroupState& state = top();
    const ControlWord control {keywords().value(word, Keyword::Unknown), hasParameter, parameter};

    // A skipped group swallows every word, group words included. `groupWord` runs before the star
    // check, so \*\fldinst and other known starred words are still handled.
    if (state.destination == Destination::Skip || groupWord(control, state))
        return;
    if (starred && control.keyword == Keyword::Unknown) {
        // Unknown starred destinations are optional and hold nothing this reader keeps.
        state.destination = Destination::Skip;
        return;
    }
    switch (state.destination) {
    case Destination::FontTable:
        return fontTableWord(control, state);
    case Destination::ColorTable:
        return colorTableWord(control);
    case Destination::Picture:
        return pictureWord(control);
    case Destination::AttachmentName:
        return attachmentWord(control, state);
    case Destination::FieldInstruction:
        return fieldInstructionWord(control, state);
    case Destination::Skip:
    case Destination::Text:
        break;
    }
    // Any text word may change formatting, so the cached attributes are recomputed on the next
    // character.
    markDirty();
    textWord(control, state);
}

bool Parser::groupWord(const ControlWord& control, GroupState& state)
{
    switch (control.keyword) {
    case Keyword::FontTable:
        state.destination = Destination::FontTable;
        m_fontEntry = -1;
        m_fontName.clear();
        // The table's words go to `fontTableWord` and its text to `textByte` until the group
        // closes.
        return true;
    case Keyword::ColorTable:
        state.destination = Destination::ColorTable;
        m_colorSet = false;
        return true;
    case Keyword::Picture:
        state.destination = Destination::Picture;
        // Marks the group whose close ends the picture in `popGroup`.
        state.ownsPicture = true;
        m_pictureData.clear();
        m_pictureHighNibble = true;
        m_pictureType.clear();
        m_pictureSize = QSizeF();
        return true;
    case Keyword::AttachmentGroup:
        state.destination = Destination::AttachmentName;
        state.ownsAttachment = true;
        m_attachmentName.clear();
        m_attachmentSize = QSizeF();
        return true;
    case Keyword::ShapePicture:
        // Returning true keeps the word from reaching the text handlers; the nested \pict does the
        // work.
        return true; // holds a \pict group of its own
    case Keyword::SkippedDestination:
        state.destination = Destination::Skip;
        return true;
    case Keyword::Field:
        if (state.destination == Destination::Text)
            m_fieldLink.clear();
        return true;
    case Keyword::FieldInstruction:
        // Only a field in text has its instruction read; elsewhere the word is taken and ignored.
        if (state.destination == Destination::Text) {
            state.destination = Destination::FieldInstruction;
            m_fieldInstruction.clear();
        }
        return true;
    case Keyword::FieldResult:
        // The link is set on the result group's state, so text in it carries the link and closing
        // the group ends it.
        if (state.destination == Destination::Text && !m_fieldLink.isEmpty()) {
            state.link = m_fieldLink;
            markDirty();
        }
        return true;
    case Keyword::ListText:
        // Marks the group whose characters are list markers, mapped by `listMarkerCharacter`.
        state.listText = true;
        return true;
    default:
        return false;
    }
}

void Parser::fontTableWord(const ControlWord& control, GroupState& state)
{
    const Keyword keyword = control.keyword;
    const int parameter = control.parameter;
    // \f in the table starts a new entry; its name follows as text.
    if (keyword == Keyword::Font && control.hasParameter) {
        m_fontEntry = parameter;
        m_fontName.clear();
    } else if (keyword == Keyword::Unicode) {
        // Font names stop growing at 256 characters.
        if (m_fontName.size() < 256)
            m_fontName += QChar(control.codeUnit());
        m_pendingSkip = state.unicodeSkip;
    } else if (keyword == Keyword::UnicodeSkip) {
        state.unicodeSkip = control.unicodeSkip();
    } else if (keyword == Keyword::FontCharset && parameter == 2 && m_fontEntry >= 0
        && m_symbolFonts.size() < RTFReader::maximumTableEntries) {
        m_symbolFonts.insert(m_fontEntry);
    } else if ((keyword == Keyword::FontCharset || keyword == Keyword::FontCodePage) && m_fontEntry >= 0
        && m_fontCodePages.size() < RTFReader::maximumTableEntries) {
        // \cpg gives the code page directly, while \fcharset goes through `codePageOfCharset`. A
        // page of 0 or less is not recorded.
        const int page = keyword == Keyword::FontCharset ? codePageOfCharset(parameter) : parameter;
        if (page > 0)
            m_fontCodePages.insert(m_fontEntry, page);
    }
}

void Parser::colorTableWord(const ControlWord& control)
{
    const Keyword keyword = control.keyword;
    if (keyword == Keyword::Red || keyword == Keyword::Green || keyword == Keyword::Blue) {
        // Components are clamped, so \red300 counts as 255. The entry itself is committed at its
        // ';' in `textByte`.
        const int value = qBound(0, control.parameter, 255);
        (keyword == Keyword::Red ? m_red : keyword == Keyword::Green ? m_green : m_blue) = value;
        m_colorSet = true;
    }
}

void Parser::pictureWord(const ControlWord& control)
{
    const int parameter = control.parameter;
    switch (control.keyword) {
    // Only PNG and JPEG set a type. Pictures of other formats keep an empty type, and
    // `pictureDone` drops them.
    case Keyword::PngBlip:
        m_pictureType = QStringLiteral("png");
        break;
    case Keyword::JpegBlip:
        m_pictureType = QStringLiteral("jpg");
        break;
    case Keyword::PictureWidthGoal:
        // \picwgoal is in twips; dividing by 20 gives points, so 2880 becomes 144.
        if (parameter > 0)
            m_pictureSize.setWidth(parameter / 20.0);
        break;
    case Keyword::PictureHeightGoal:
        if (parameter > 0)
            m_pictureSize.setHeight(parameter / 20.0);
        break;
    default:
        break;
    }
}

void Parser::attachmentWord(const ControlWord& control, GroupState& state)
{
    if (unicodeWord(control, state))
        return;
    const int parameter = control.parameter;
    switch (control.keyword) {
    case Keyword::AttachmentWidth:
        // Twips to points, as for pictures.
        if (parameter > 0)
            m_attachmentSize.setWidth(parameter / 20.0);
        break;
    case Keyword::AttachmentHeight:
        if (parameter > 0)
            m_attachmentSize.setHeight(parameter / 20.0);
        break;
    default:
        break;
    }
}

bool Parser::unicodeWord(const ControlWord& control, GroupState& state)
{
    if (control.keyword == Keyword::UnicodeSkip) {
        state.unicodeSkip = control.unicodeSkip();
        return true;
    }
    if (control.keyword == Keyword::Unicode) {
        // Tab and other control characters are dropped by `emitCodeUnit`; the destination decides
        // where the character goes.
        emitCodeUnit(control.codeUnit());
        m_pendingSkip = state.unicodeSkip;
        return true;
    }
    return false;
}

void Parser::fieldInstructionWord(const ControlWord& control, GroupState& state)
{
    if (control.keyword == Keyword::Unicode) {
        // The instruction stops growing at 4096 characters, but its fallback is still skipped.
        if (m_fieldInstruction.size() < 4096)
            m_fieldInstruction += QChar(control.codeUnit());
        m_pendingSkip = state.unicodeSkip;
    } else if (control.keyword == Keyword::UnicodeSkip) {
        state.unicodeSkip = control.unicodeSkip();
    }
}

void Parser::textWord(const ControlWord& control, GroupState& state)
{
    const Keyword keyword = control.keyword;
    const bool hasParameter = control.hasParameter;
    const int parameter = control.parameter;
    // \b and \b1 turn the style on, while \b0 turns it off.
    const bool on = !hasParameter || parameter != 0;
    if (unicodeWord(control, state))
        return;
    for (const auto& [word, character] : kCharacterWords) {
        if (word == keyword)
            return emitChar(QChar(character));
    }
    for (const auto& [word, alignment] : kAlignmentWords) {
        if (word == keyword) {
            // \pard only resets the alignment; no other paragraph property is kept.
            state.alignment = alignment;
            return;
        }
    }
    switch (keyword) {
    case Keyword::Plain:
        // \plain restores the \deff font and clears every character style and colour.
        state.font = m_defaultFont;
        state.fontSize = 0;
        state.bold = state.italic = state.underline = state.strikethrough = false;
        state.foreground = state.background = 0;
        break;
    case Keyword::Bold:
        state.bold = on;
        break;
    case Keyword::Italic:
        state.italic = on;
        break;
    case Keyword::Underline:
        state.underline = on;
        break;
    case Keyword::UnderlineNone:
        state.underline = false;
        break;
    case Keyword::Strike:
        state.strikethrough = on;
        break;
    case Keyword::FontSize:
        // \fs24 gives 12 points. The half-points are capped at 32767, so the largest size is
        // 16383.5; \fs0 or no number means no size.
        state.fontSize = hasParameter && parameter > 0 ? qMin(parameter, 32767) / 2.0 : 0;
        break;
    case Keyword::Font:
        if (hasParameter)
            state.font = parameter;
        break;
    case Keyword::DefaultFont:
        if (hasParameter) {
            m_defaultFont = parameter;
            // The default font applies only where no \f has chosen a font yet.
            if (state.font < 0)
                state.font = parameter;
        }
        break;
    case Keyword::ForegroundColor:
        // Without a number the colour goes back to index 0.
        state.foreground = hasParameter ? parameter : 0;
        break;
    case Keyword::BackgroundColor:
        state.background = hasParameter ? parameter : 0;
        break;
    case Keyword::Par:
        paragraphBreak();
        break;
    case Keyword::AnsiCodePage:
        if (hasParameter && parameter > 0)
            m_codePage = parameter;
        break;
    default:
        break;
    }
}

int Parser::currentCodePage() const
{
    const GroupState& state = m_stack.last();
    // While the font table is read, the entry being defined supplies the code page, so its name
    // decodes in its own code page.
    const int font = state.destination == Destination::FontTable ? m_fontEntry : state.font;
    return m_fontCodePages.value(font, m_codePage);
}

void Parser::flushCodeBytes()
{
    // The stack is empty only after the document group closed; bytes are then dropped.
    if (m_codeBytes.isEmpty() || m_stack.isEmpty())
        return;
    // A page that cannot be decoded falls back to cp1252.
    const QString text = TextDecoding::decodeCodePage(m_codeBytesPage, m_codeBytes)
                             .value_or(TextDecoding::decodeCp1252(m_codeBytes));
    m_codeBytes.clear();
    const Destination destination = top().destination;
    for (const QChar c : text) {
        // Control characters other than tab are not kept.
        if (c != QLatin1Char('\t') && c.unicode() < 0x20)
            continue;
        if (destination == Destination::FontTable) {
            if (m_fontName.size() < 256)
                m_fontName += c;
        } else {
            emitChar(c);
        }
    }
}

void Parser::textByte(unsigned char byte)
{
    GroupState& state = top();
    // Only these destinations hold code-page text. A ';' in the font table is excluded because it
    // ends the entry.
    const bool codeText = state.destination == Destination::Text
        || state.destination == Destination::AttachmentName
        || (state.destination == Destination::FontTable && byte != ';');
    // Once a buffer has started, every following byte joins it, ASCII ones included, so a trail
    // byte below 0x80 stays with its lead byte. Plain 1252 text never buffers.
    if (codeText && (!m_codeBytes.isEmpty() || (byte >= 0x80 && currentCodePage() != 1252))) {
        if (m_codeBytes.isEmpty())
            m_codeBytesPage = currentCodePage();
        m_codeBytes.append(char(byte));
        return;
    }
    // Any other byte ends buffered text before it is handled.
    flushCodeBytes();
    switch (state.destination) {
    case Destination::Text:
        if (byte == '\t')
            emitChar(QLatin1Char('\t'));
        else if (byte >= 0x20)
            emitChar(cp1252Character(byte));
        return;
    case Destination::FontTable:
        if (byte == ';') {
            // The table holds at most `RTFReader::maximumTableEntries` fonts, and a later entry
            // with the same number replaces the earlier one.
            if (m_fontEntry >= 0 && m_fonts.size() < RTFReader::maximumTableEntries)
                m_fonts.insert(m_fontEntry, m_fontName.trimmed());
            m_fontName.clear();
        } else if (byte >= 0x20 && m_fontName.size() < 256) {
            m_fontName += cp1252Character(byte);
        }
        return;
    case Destination::ColorTable:
        if (byte == ';') {
            // Each ';' adds one entry, so with a leading ';' the first entry, at index 0, is the
            // automatic colour.
            if (m_colors.size() < RTFReader::maximumTableEntries)
                m_colors.append(m_colorSet ? QColor(m_red, m_green, m_blue) : QColor());
            m_red = m_green = m_blue = 0;
            m_colorSet = false;
        }
        return;
    case Destination::Picture: {
        const int value = hexValue(char(byte));
        // Non-hex bytes, such as spaces between digits, are passed over.
        if (value < 0)
            return;
        // Two digits make one byte: '8' appends 0x80, then '9' ORs in 9 to give 0x89.
        if (m_pictureHighNibble)
            m_pictureData.append(char(value << 4));
        else
            m_pictureData.back() = char(m_pictureData.back() | value);
        m_pictureHighNibble = !m_pictureHighNibble;
        return;
    }
    case Destination::AttachmentName:
        if (byte >= 0x20)
            emitChar(cp1252Character(byte));
        return;
    case Destination::FieldInstruction:
        if (m_fieldInstruction.size() < 4096)
            m_fieldInstruction += byte == '\t' ? QLatin1Char(' ') : cp1252Character(byte);
        return;
    case Destination::Skip:
        return;
    }
}

void Parser::emitCodeUnit(uint unit)
{
    if (unit == '\t' || unit >= 0x20)
        emitChar(QChar(char16_t(unit)));
}

void Parser::emitChar(QChar c)
{
    GroupState& state = top();
    if (state.destination == Destination::AttachmentName) {
        // Attachment names stop at 1024 characters.
        if (m_attachmentName.size() < 1024)
            m_attachmentName += c;
        return;
    }
    if (state.destination != Destination::Text)
        return;
    // Only the first character after an attachment group is checked; any character clears the
    // flag.
    if (state.expectPlaceholder) {
        state.expectPlaceholder = false;
        if (c == QChar(0x00AC) || c == AttributedString::attachmentCharacter)
            return;
    }
    if (state.listText)
        c = listMarkerCharacter(c, m_symbolFonts.contains(state.font));
    // Unchanged attributes (the common case) were compared when they were
    // last worked out: pending text always has them.
    if (m_attributesDirty || m_pending.isEmpty()) {
        const TextAttributes& attributes = currentAttributes();
        if (!m_pending.isEmpty() && attributes != m_pendingAttributes)
            flush();
        if (m_pending.isEmpty())
            m_pendingAttributes = attributes;
    }
    m_pending += c;
    // Recorded per character so that the final paragraph gets the alignment of its last text.
    m_lastAlignment = state.alignment;
}

// The returned reference is to the cache and stays valid only until the formatting changes again.
const TextAttributes& Parser::currentAttributes()
{
    if (m_attributesDirty) {
        const GroupState& state = top();
        TextAttributes attributes;
        // A font number not in the table gives an empty family.
        attributes.fontFamily = m_fonts.value(state.font);
        attributes.fontSize = state.fontSize;
        attributes.bold = state.bold;
        attributes.italic = state.italic;
        attributes.underline = state.underline;
        attributes.strikethrough = state.strikethrough;
        // Index 0 and missing entries are the automatic colour.
        attributes.foregroundColor = m_colors.value(state.foreground);
        attributes.backgroundColor = m_colors.value(state.background);
        attributes.link = state.link;
        m_cachedAttributes = attributes;
        m_attributesDirty = false;
    }
    return m_cachedAttributes;
}

void Parser::flush()
{
    m_text.append(m_pending, m_pendingAttributes);
    m_pending.clear();
}

void Parser::paragraphBreak()
{
    if (top().destination != Destination::Text)
        return;
    // The break goes through `emitChar`, so it takes the current attributes, and flushing next
    // ends the run at it.
    emitChar(QLatin1Char('\n'));
    flush();
    // Paragraph alignment applies to the whole paragraph, its break included.
    m_text.setAlignmentFrom(m_paragraphStart, top().alignment);
    // The next paragraph starts after this break.
    m_paragraphStart = m_text.length();
}

void Parser::attachmentDone()
{
    // Called with the parent group on top; an attachment inside a non-text group is dropped.
    if (top().destination != Destination::Text)
        return;
    TextAttachment attachment;
    attachment.fileName = m_attachmentName.trimmed();
    // A size is kept only when both sides are given; it is bounded like a picture's.
    if (m_attachmentSize.width() > 0 && m_attachmentSize.height() > 0)
        attachment.size = boundedPictureSize(m_attachmentSize);
    if (m_loader && !attachment.fileName.isEmpty())
        attachment.contents = m_loader(attachment.fileName);
    // Pending text goes in first, so the attachment lands after it in the text.
    flush();
    m_text.appendAttachment(attachment, currentAttributes());
    m_lastAlignment = top().alignment;
}

void Parser::pictureDone()
{
    if (top().destination != Destination::Text || m_pictureType.isEmpty() || m_pictureData.isEmpty())
        return;
    TextAttachment attachment;
    // For example, a \pngblip picture is named "Picture.png".
    attachment.fileName = QStringLiteral("Picture.") + m_pictureType;
    attachment.contents = m_pictureData;
    if (m_pictureSize.width() > 0 && m_pictureSize.height() > 0)
        attachment.size = boundedPictureSize(m_pictureSize);
    // Cleared so that a later \pict group does not reuse these bytes.
    m_pictureData.clear();
    flush();
    m_text.appendAttachment(attachment, currentAttributes());
    m_lastAlignment = top().alignment;
}

AttributedString Parser::finish()
{
    if (!m_pending.isEmpty())
        flush();
    // The last paragraph has no break, so its alignment is set here from `m_lastAlignment`, as the
    // stack may already be empty.
    m_text.setAlignmentFrom(m_paragraphStart, m_lastAlignment);

    QString string = m_text.string();
    replaceLoneSurrogates(string);
    // An unchanged string still shares its data with `m_text`'s, so the text can be returned as it
    // is.
    if (string.isSharedWith(m_text.string()))
        return std::move(m_text); // nothing was replaced
    // The same runs over the string with its replacements.
    AttributedString result;
    result.reserve(int(string.size()), int(m_text.runs().size()));
    // The runs' offsets are reused on the new string, so this relies on each replacement keeping
    // the string's length.
    for (const AttributedString::Run& run : m_text.runs())
        result.append(string.mid(run.start, run.length), run.attributes);
    return result;
}

} // namespace

bool RTFReader::isRTF(const QByteArray& data)
{
    // Case-sensitive: the data must begin exactly with "{\rtf".
    return data.startsWith("{\\rtf");
}

// Scans the raw bytes for words that name tables, headers, footers or footnotes, which the parser
// flattens or drops. It does not track groups, so a word inside any group counts.
bool RTFReader::holdsPartsNotKept(const QByteArray& data)
{
    if (!isRTF(data))
        return false;
    static const QSet<QByteArray> words = {"trowd", "footnote", "header", "headerl", "headerr", "headerf",
        "footer", "footerl", "footerr", "footerf"};
    const qsizetype size = data.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] != '\\')
            continue;
        const qsizetype start = ++i;
        while (i < size && isAsciiLetter(data[i]))
            ++i;
        // The symbol after the backslash is looked at again as an ordinary byte, so "\\" does not
        // start a word at its second backslash.
        if (i == start)
            continue; // a control symbol, an escaped backslash among them
        const QByteArray word = data.mid(start, std::min<qsizetype>(i - start, 32));
        if (words.contains(word))
            return true;
        if (word == "bin") {
            // Binary data, which may hold anything: passed over.
            qint64 count = 0;
            // The count stops growing once it reaches the data size, and the skip is capped at
            // that size, so `i` cannot overflow.
            while (i < size && isAsciiDigit(data[i]) && count < size)
                count = count * 10 + (data[i++] - '0');
            if (i < size && data[i] == ' ')
                ++i;
            i += qsizetype(std::min<qint64>(count, size));
        }
        // `i` is already at the byte that ended the word; stepping back lets the loop's ++i land
        // on it, so a backslash right after the word is still seen.
        --i; // the loop steps onto what ended the word
    }
    return false;
}

std::optional<AttributedString> RTFReader::read(
    const QByteArray& data, Error* error, const AttachmentLoader& loader, AttributedString* readBeforeFault)
{
    if (!isRTF(data))
        return AttributedString(decodePlainText(data));
    Parser parser(data, loader);
    // `error` and `readBeforeFault` are set only when the parse stops at a fault.
    return parser.run(error, readBeforeFault);
}

} // namespace platform
