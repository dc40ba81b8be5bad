/*
 * Parses multipart/form-data bodies incrementally. feed() takes pieces of any size. It joins bytes
 * held back from the previous piece with the start of the new one, then passes the rest straight
 * to read(). read() is a state machine that moves from the preamble through each delimiter, part
 * head and part body until the closing `--` or a failure. Part heads are turned into headers plus
 * the Content-Disposition name and filename and reported through partBegin; body bytes go to
 * partData as soon as they cannot start a delimiter, and partEnd runs when the next delimiter is
 * found. The static helpers split header values at semicolons outside quotes and pick out one
 * parameter, both for the boundary and for part heads.
 */
#include "net/MultipartReader.h"

#include <cstring>

namespace platform {

namespace {

// Whitespace allowed after a delimiter before its line end.
constexpr qsizetype kMaxDelimiterPadding = 64;

// Splits at `;` outside double quotes.
QList<QByteArray> splitParameters(const QByteArray& value)
{
    QList<QByteArray> pieces;
    QByteArray current;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        // Inside quotes a backslash-quote pair is copied whole and both bytes are skipped, so the
        // escaped quote does not toggle `quoted`; unquote() later turns it into a plain quote.
        if (quoted && c == '\\' && i + 1 < value.size() && value.at(i + 1) == '"') {
            current += "\\\"";
            ++i;
            continue;
        }
        // Quote characters stay in the piece; the toggle only decides whether a `;` splits. For
        // example, `form-data; name="a;b"` gives `form-data` and `name="a;b"`.
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            pieces.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    // The last piece is appended even when empty, so an empty value yields one empty piece and a
    // trailing `;` yields a trailing empty piece.
    pieces.append(current.trimmed());
    return pieces;
}

// A quoted string loses its quotes; only an escaped quote is unescaped, since
// some browsers send Windows paths with plain backslashes in file names.
QByteArray unquote(const QByteArray& text)
{
    // Text shorter than two bytes or not wrapped in quotes at both ends comes back unchanged, so a
    // bare token such as `boundary=abc` keeps its value.
    if (text.size() < 2 || !text.startsWith('"') || !text.endsWith('"'))
        return text;
    QByteArray inner = text.mid(1, text.size() - 2);
    inner.replace("\\\"", "\"");
    return inner;
}

} // namespace

QByteArray MultipartReader::boundaryFromContentType(const QByteArray& contentType)
{
    const QList<QByteArray> pieces = splitParameters(contentType);
    // The first piece is the media type, compared case-insensitively; headerParameter then splits
    // the value again to find the boundary.
    if (pieces.isEmpty() || pieces.first().toLower() != "multipart/form-data")
        return QByteArray();
    const std::optional<QByteArray> boundary = headerParameter(contentType, "boundary");
    // An empty boundary or one longer than kMaxBoundaryLength is answered with an empty array, the
    // same as a wrong type.
    if (!boundary || boundary->isEmpty() || boundary->size() > kMaxBoundaryLength)
        return QByteArray();
    // A boundary holding CR, LF or NUL is rejected too.
    for (const char c : *boundary) {
        if (c == '\r' || c == '\n' || c == '\0')
            return QByteArray();
    }
    return *boundary;
}

std::optional<QByteArray> MultipartReader::headerParameter(
    const QByteArray& value, const QByteArray& parameter)
{
    const QList<QByteArray> pieces = splitParameters(value);
    // Index 0 is the value itself, such as `form-data`, so only later pieces are parameters.
    // Pieces without `=` are skipped, and the first name that matches case-insensitively wins.
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const qsizetype equals = pieces.at(i).indexOf('=');
        if (equals < 0)
            continue;
        if (pieces.at(i).left(equals).trimmed().compare(parameter, Qt::CaseInsensitive) == 0)
            return unquote(pieces.at(i).mid(equals + 1).trimmed());
    }
    return std::nullopt;
}

MultipartReader::MultipartReader(const QByteArray& boundary, Handler handler)
    : m_delimiter("\r\n--" + boundary)
    , m_handler(std::move(handler))
{
    // An empty or over-long boundary leaves the reader failed from the start, so every feed()
    // returns false.
    if (boundary.isEmpty() || boundary.size() > kMaxBoundaryLength)
        m_state = State::Failed;
    // The first delimiter may open the body without a line end before it.
    m_pending = "\r\n";
}

bool MultipartReader::feed(const char* data, qsizetype size)
{
    if (m_state == State::Failed)
        return false;
    if (m_state == State::Finished)
        return true; // the epilogue is ignored
    qsizetype offset = 0;
    // Bytes held back from earlier pieces are read on with the start of this
    // one until what they hold is decided; the rest is read where it lies, so
    // that part data is handed on from the caller's own bytes.
    while (!m_pending.isEmpty() && offset < size && isReading()) {
        const qsizetype held = m_pending.size();
        // Within data, a delimiter begun in the held bytes ends within its
        // own length; a part's head may need all there is.
        const qsizetype join = isSeeking() ? std::min(size - offset, m_delimiter.size()) : size - offset;
        m_pending.append(data + offset, join);
        const qsizetype used = read(m_pending.constData(), m_pending.size());
        // If read() used all held bytes and some new ones, offset moves past just the new ones it
        // used and the rest of the piece is read in place below. Example: 6 held, 7 joined, 10
        // used advances offset by 4. Otherwise the unused joined bytes stay held and the loop
        // joins more.
        if (used >= held) {
            offset += used - held;
            m_pending.resize(0);
        } else {
            offset += join;
            m_pending.remove(0, used);
        }
    }
    // Only once nothing is held is the rest read from the caller's buffer. What read() leaves is
    // copied into m_pending for the next piece: at most the delimiter's length minus one while
    // seeking, or an unfinished head or delimiter line.
    if (m_pending.isEmpty() && offset < size && isReading()) {
        const qsizetype used = read(data + offset, size - offset);
        m_pending.append(data + offset + used, size - offset - used);
    }
    // After the closing delimiter or a failure, nothing held is needed any more.
    if (!isReading())
        m_pending.clear();
    return m_state != State::Failed;
}

qsizetype MultipartReader::read(const char* bytes, qsizetype size)
{
    qsizetype consumed = 0;
    // A delimiter can begin in the last delimiter-length-minus-one bytes without being whole yet,
    // so that many bytes are left unused while seeking.
    const qsizetype keep = m_delimiter.size() - 1;

    while (isReading()) {
        const qsizetype available = size - consumed;
        if (isSeeking()) {
            // memmem is only called when a whole delimiter could fit; it returns the first match.
            const char* found = available < m_delimiter.size()
                ? nullptr
                : static_cast<const char*>(::memmem(bytes + consumed, size_t(available),
                    m_delimiter.constData(), size_t(m_delimiter.size())));
            if (!found) {
                // Everything but a possible delimiter start is data (or dropped preamble).
                const qsizetype safe = available - keep;
                if (safe > 0) {
                    if (m_state == State::PartBody && m_handler.partData)
                        m_handler.partData(bytes + consumed, safe);
                    consumed += safe;
                }
                break;
            }
            const qsizetype at = found - bytes;
            // In the preamble the bytes before the delimiter are dropped; in a body they are the
            // part's last data, followed by partEnd.
            if (m_state == State::PartBody) {
                if (at > consumed && m_handler.partData)
                    m_handler.partData(bytes + consumed, at - consumed);
                if (m_handler.partEnd)
                    m_handler.partEnd();
            }
            // The line end or `--` after the delimiter is checked in the next state.
            consumed = at + m_delimiter.size();
            m_state = State::AfterDelimiter;
        } else if (m_state == State::AfterDelimiter) {
            // Two bytes are needed to tell the closing `--` from padding and CRLF; fewer are left
            // for the next call.
            if (available < 2)
                break;
            if (bytes[consumed] == '-' && bytes[consumed + 1] == '-') {
                m_state = State::Finished;
                // Returning size marks every byte as used, so feed() drops the rest as epilogue.
                return size;
            }
            qsizetype i = consumed;
            while (i < size && (bytes[i] == ' ' || bytes[i] == '\t'))
                ++i;
            // A run of more than kMaxDelimiterPadding spaces or tabs fails the body, so padding
            // cannot be held without end.
            if (i - consumed > kMaxDelimiterPadding) {
                m_state = State::Failed;
                break;
            }
            // If the padding reaches the end of the bytes, nothing past the delimiter is consumed
            // and the next call scans it again.
            if (size - i < 2)
                break;
            if (bytes[i] != '\r' || bytes[i + 1] != '\n') {
                m_state = State::Failed;
                break;
            }
            consumed = i + 2;
            m_state = State::PartHead;
        } else if (m_state == State::PartHead) {
            qsizetype end = -1;
            qsizetype headLength = 0;
            // A CRLF right after the delimiter line means a part with no headers: headLength stays
            // 0 and the data starts two bytes on.
            if (available >= 2 && bytes[consumed] == '\r' && bytes[consumed + 1] == '\n') {
                end = consumed + 2;
            } else {
                const char* found
                    = static_cast<const char*>(::memmem(bytes + consumed, size_t(available), "\r\n\r\n", 4));
                if (found) {
                    headLength = found - bytes - consumed;
                    end = consumed + headLength + 4;
                }
            }
            // Without a blank line yet, more than kMaxPartHeadBytes already waiting fails the
            // body; with one, only the head's own length counts. A 20 KiB chunk holding a 100-byte
            // head passes, but a 20 KiB head without CRLFCRLF fails.
            if (end < 0 ? available > kMaxPartHeadBytes : headLength > kMaxPartHeadBytes) {
                m_state = State::Failed;
                break;
            }
            if (end < 0)
                break;
            // m_parts counts heads, so head number kMaxParts + 1 fails the body, as does a
            // malformed head.
            if (++m_parts > kMaxParts || !parsePartHead(QByteArray(bytes + consumed, headLength))) {
                m_state = State::Failed;
                break;
            }
            consumed = end;
            // The delimiter search starts with the line end before it; the
            // part's data follows right here.
            m_state = State::PartBody;
        }
    }
    return consumed;
}

bool MultipartReader::parsePartHead(const QByteArray& head)
{
    Part part;
    if (!head.isEmpty()) {
        // The head passed in stops before the blank line, so splitting at LF and dropping a
        // trailing CR gives each header line.
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray text = line.endsWith('\r') ? line.left(line.size() - 1) : line;
            const qsizetype colon = text.indexOf(':');
            // A line with no colon, or one starting with a colon, fails the whole body.
            if (colon <= 0)
                return false;
            part.headers.append({text.left(colon).trimmed(), text.mid(colon + 1).trimmed()});
        }
    }
    // Only the first Content-Disposition header is used. A missing name leaves name empty, while
    // fileName stays unset unless `filename` appears, so an empty filename differs from none.
    for (const auto& [name, value] : part.headers) {
        if (name.compare("content-disposition", Qt::CaseInsensitive) != 0)
            continue;
        part.name = headerParameter(value, "name").value_or(QByteArray());
        part.fileName = headerParameter(value, "filename");
        break;
    }
    // partBegin always runs before any of the part's data is handed on.
    if (m_handler.partBegin)
        m_handler.partBegin(part);
    return true;
}

} // namespace platform
