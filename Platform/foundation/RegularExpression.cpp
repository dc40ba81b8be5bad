/*
 * Compiles a pattern with POSIX regcomp and searches QString text with regexec, both as UTF-8
 * bytes under a per-thread C locale set by CLocaleScope. Subject turns the text into bytes once
 * per search and maps every byte offset back to a QString position, so each Match speaks in
 * QString positions. Compiled holds the regex_t behind a pointer, and it is freed only when
 * regcomp succeeded. allMatches calls search repeatedly, starting each call where the previous
 * match ended.
 */
#include "RegularExpression.h"

#include <vector>

#include <locale.h>
#include <regex.h>

namespace platform {

namespace {

// Patterns and texts are handled as bytes in the C locale, whatever locale the
// process runs in; uselocale() is per thread, so this is safe from any thread.
class CLocaleScope
{
public:
    CLocaleScope()
    {
        // Made once for the process; if newlocale fails, no switch happens and the destructor
        // restores nothing.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        m_previous = cLocale ? uselocale(cLocale) : locale_t(nullptr);
    }
    ~CLocaleScope()
    {
        // Null means the constructor switched nothing, so there is nothing to put back.
        if (m_previous)
            uselocale(m_previous);
    }

private:
    locale_t m_previous = nullptr;
};

// The searched text as UTF-8 bytes, with the QString position of every byte
// offset (identity for ASCII text).
struct Subject
{
    QByteArray bytes;
    std::vector<qsizetype> positions; // empty when the text is ASCII

    explicit Subject(QStringView text)
    {
        bool ascii = true;
        for (QChar c : text) {
            if (c.unicode() >= 0x80) {
                ascii = false;
                break;
            }
        }
        // ASCII text gives one byte per character, so a byte offset already is the QString
        // position.
        if (ascii) {
            bytes = text.toLatin1();
            return;
        }
        // Encoded here so that every byte knows its QString position; a lone
        // surrogate becomes U+FFFD.
        bytes.reserve(text.size() * 3);
        // One UTF-16 unit needs at most 3 bytes, and a surrogate pair (2 units) needs 4. The extra
        // slot holds the end-of-text position.
        positions.reserve(size_t(text.size()) * 3 + 1);
        for (qsizetype i = 0; i < text.size();) {
            char32_t code = text[i].unicode();
            qsizetype units = 1;
            if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                code = QChar::surrogateToUcs4(text[i], text[i + 1]);
                units = 2;
            } else if (QChar::isSurrogate(code)) {
                code = 0xFFFD;
            }
            char encoded[4];
            int length = 0;
            // Standard UTF-8 lengths: for example U+00E9 becomes 0xC3 0xA9, and both bytes map to
            // the same position i.
            if (code < 0x80) {
                encoded[length++] = char(code);
            } else if (code < 0x800) {
                encoded[length++] = char(0xC0 | (code >> 6));
                encoded[length++] = char(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                encoded[length++] = char(0xE0 | (code >> 12));
                encoded[length++] = char(0x80 | ((code >> 6) & 0x3F));
                encoded[length++] = char(0x80 | (code & 0x3F));
            } else {
                encoded[length++] = char(0xF0 | (code >> 18));
                encoded[length++] = char(0x80 | ((code >> 12) & 0x3F));
                encoded[length++] = char(0x80 | ((code >> 6) & 0x3F));
                encoded[length++] = char(0x80 | (code & 0x3F));
            }
            bytes.append(encoded, length);
            for (int k = 0; k < length; ++k)
                positions.push_back(i);
            i += units;
        }
        // Lets an offset equal to bytes.size(), such as a match ending at the text's end, map to
        // text.size().
        positions.push_back(text.size());
    }

    qsizetype position(regoff_t offset) const
    {
        return positions.empty() ? qsizetype(offset) : positions[size_t(offset)];
    }

    // The next character boundary after byte offset.
    regoff_t nextBoundary(regoff_t offset) const
    {
        ++offset;
        // Skips continuation bytes (10xxxxxx). For example, from offset 0 before the bytes C3 A9,
        // it steps to 1, passes A9 and answers 2.
        while (offset < bytes.size() && (static_cast<unsigned char>(bytes[offset]) & 0xC0) == 0x80)
            ++offset;
        return offset;
    }
};

} // namespace

struct RegularExpression::Compiled
{
    regex_t regex {};
    // regfree in the destructor depends on this flag, since a failed regcomp leaves nothing to
    // free.
    bool valid = false;
    QString error;
};

RegularExpression::RegularExpression(const QString& pattern, Option options)
    : m_pattern(pattern)
    , m_compiled(std::make_unique<Compiled>())
{
    CLocaleScope scope;
    int flags = REG_EXTENDED;
    if (options & CaseInsensitive)
        flags |= REG_ICASE;
    const QByteArray bytes = pattern.toUtf8();
    // In the C locale a multibyte character in the pattern is just its byte sequence, so the
    // pattern is matched byte by byte.
    const int status = regcomp(&m_compiled->regex, bytes.constData(), flags);
    m_compiled->valid = status == 0;
    if (!m_compiled->valid) {
        char buffer[256];
        // A message longer than the buffer is cut short by regerror.
        regerror(status, &m_compiled->regex, buffer, sizeof buffer);
        m_compiled->error = QString::fromLatin1(buffer);
    }
}

RegularExpression::~RegularExpression()
{
    if (m_compiled->valid)
        regfree(&m_compiled->regex);
}

bool RegularExpression::isValid() const
{
    return m_compiled->valid;
}

QString RegularExpression::errorString() const
{
    return m_compiled->error;
}

QString RegularExpression::Match::group(int n, QStringView subject) const
{
    // A group that took no part has start -1 and yields a null QString, as an out-of-range n does.
    if (n < 0 || n >= groupStarts.size() || groupStarts[n] < 0)
        return QString();
    return subject.mid(groupStarts[n], groupLengths[n]).toString();
}

namespace {

// One regexec from byte offset `from`; fills `match` and answers the byte
// offsets of the whole match.
bool search(const regex_t& regex, const Subject& subject, QStringView text, regoff_t from,
    RegularExpression::Match& match, regoff_t& byteStart, regoff_t& byteEnd)
{
    // Slot 0 holds the whole match and slots 1..re_nsub hold the groups.
    std::vector<regmatch_t> groups(regex.re_nsub + 1);
    // With REG_STARTEND, slot 0 on input bounds the searched range; the code reads the offsets
    // that come back as counted from the start of bytes.
    groups[0].rm_so = from;
    groups[0].rm_eo = regoff_t(subject.bytes.size());
    int flags = REG_STARTEND;
    // Keeps ^ from matching at a resumed position.
    if (from > 0)
        flags |= REG_NOTBOL;
    if (regexec(&regex, subject.bytes.constData(), groups.size(), groups.data(), flags) != 0)
        return false;
    byteStart = groups[0].rm_so;
    byteEnd = groups[0].rm_eo;
    match.start = subject.position(byteStart);
    match.length = subject.position(byteEnd) - match.start;
    match.text = text.mid(match.start, match.length).toString();
    match.groupStarts.resize(qsizetype(groups.size()));
    match.groupLengths.resize(qsizetype(groups.size()));
    for (size_t i = 0; i < groups.size(); ++i) {
        // regexec reports a group that took no part with -1 offsets.
        if (groups[i].rm_so < 0) {
            match.groupStarts[i] = -1;
            match.groupLengths[i] = 0;
        } else {
            match.groupStarts[i] = subject.position(groups[i].rm_so);
            match.groupLengths[i] = subject.position(groups[i].rm_eo) - match.groupStarts[i];
        }
    }
    return true;
}

} // namespace

bool RegularExpression::matches(QStringView text) const
{
    return firstMatch(text).start >= 0;
}

RegularExpression::Match RegularExpression::firstMatch(QStringView text) const
{
    Match match;
    if (!m_compiled->valid)
        return match;
    CLocaleScope scope;
    const Subject subject(text);
    regoff_t start = 0;
    regoff_t end = 0;
    // search fills match only on success, so a fresh Match with start -1 is returned on failure.
    if (!search(m_compiled->regex, subject, text, 0, match, start, end))
        return Match();
    return match;
}

QList<RegularExpression::Match> RegularExpression::allMatches(QStringView text) const
{
    QList<Match> matches;
    if (!m_compiled->valid)
        return matches;
    CLocaleScope scope;
    const Subject subject(text);
    regoff_t from = 0;
    const auto size = regoff_t(subject.bytes.size());
    // The "<=" lets an empty match at the very end be found. For example, the pattern "x*" on "ab"
    // gives empty matches at 0, 1 and 2.
    while (from <= size) {
        Match match;
        regoff_t start = 0;
        regoff_t end = 0;
        if (!search(m_compiled->regex, subject, text, from, match, start, end))
            break;
        matches.append(match);
        // An empty match would be found again at the same place.
        from = end > start ? end : subject.nextBoundary(end);
    }
    return matches;
}

} // namespace platform
