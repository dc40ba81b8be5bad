/*
 * Parses a complete request head with http_parser and finds where a head ends in a growing buffer.
 * parse() feeds the head bytes to the parser, whose callbacks gather the target and header fields
 * into a ParseState. Once the head is complete, the parser pauses, so HPE_PAUSED means success and
 * any other status becomes an Error. headLength() is called again as bytes arrive, keeping its
 * place in a Scan so that the line-length and line-count limits are checked before the head is
 * whole.
 */
#include "net/HTTPRequestHead.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <http_parser.h>

namespace platform {

namespace {

// A field's name and value may each come in several pieces, so both are gathered until the next
// name or the end of the head.
struct ParseState
{
    HTTPRequestHead head;
    QByteArray field;
    QByteArray value;
    bool inValue = false;

    void flushHeader()
    {
        if (field.isEmpty() && value.isEmpty())
            return;
        head.headers.append({field, value.trimmed()});
        field.clear();
        value.clear();
    }
};

ParseState* stateOf(http_parser* parser)
{
    return static_cast<ParseState*>(parser->data);
}

int onUrl(http_parser* parser, const char* at, size_t length)
{
    stateOf(parser)->head.target.append(at, qsizetype(length));
    return 0;
}

int onHeaderField(http_parser* parser, const char* at, size_t length)
{
    ParseState* state = stateOf(parser);
    // A name piece after value pieces starts a new field, so the previous field is stored first.
    if (state->inValue) {
        state->flushHeader();
        state->inValue = false;
    }
    state->field.append(at, qsizetype(length));
    return 0;
}

int onHeaderValue(http_parser* parser, const char* at, size_t length)
{
    ParseState* state = stateOf(parser);
    state->inValue = true;
    state->value.append(at, qsizetype(length));
    return 0;
}

int onHeadersComplete(http_parser* parser)
{
    ParseState* state = stateOf(parser);
    state->flushHeader();
    HTTPRequestHead& head = state->head;
    head.method = http_method_str(http_method(parser->method));
    head.versionMajor = parser->http_major;
    head.versionMinor = parser->http_minor;
    head.keepAlive = http_should_keep_alive(parser) != 0;
    // Any Transfer-Encoding header counts as chunked, not only the parser's chunked flag, so
    // parse() refuses it beside a Content-Length.
    head.chunked = (parser->flags & F_CHUNKED) != 0 || !head.header("transfer-encoding").isNull();
    head.hasContentLength = !head.header("content-length").isNull();
    if (head.hasContentLength)
        head.contentLength = qint64(parser->content_length);
    // The body is read by the connection, not by the parser.
    http_parser_pause(parser, 1);
    return 0;
}

// A request line that starts with a method token the parser does not know
// (answered 405) rather than with something that is no request at all (400).
bool looksLikeMethod(const QByteArray& bytes)
{
    // Only the first space-separated token is checked: "PROPFIND / HTTP/1.1" gives "PROPFIND", all
    // uppercase letters, so it counts as a method.
    const QByteArray token = bytes.trimmed().split(' ').first();
    if (token.isEmpty() || token.size() > 32)
        return false;
    return std::all_of(token.begin(), token.end(),
        [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; });
}

} // namespace

QByteArray HTTPRequestHead::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value.isNull() ? QByteArray("") : value;
    }
    return QByteArray();
}

std::optional<HTTPRequestHead> HTTPRequestHead::parse(const QByteArray& bytes, Error* error)
{
    static std::once_flag limitOnce;
    // The size limit is global to the parser library, so it is set once per process: 100 × (8190 +
    // 2) + 2 = 819202 bytes.
    std::call_once(limitOnce, [] {
        // The parser's own limit covers the whole head; ours are per line.
        http_parser_set_max_header_size(uint32_t(kMaxLines * (kMaxLineLength + 2) + 2));
    });

    http_parser_settings settings;
    http_parser_settings_init(&settings);
    settings.on_url = onUrl;
    settings.on_header_field = onHeaderField;
    settings.on_header_value = onHeaderValue;
    settings.on_headers_complete = onHeadersComplete;

    ParseState state;
    http_parser parser;
    http_parser_init(&parser, HTTP_REQUEST);
    parser.data = &state;

    // The parse stops at the pause set when the headers are complete, so bytes after the head are
    // not parsed here.
    http_parser_execute(&parser, &settings, bytes.constData(), size_t(bytes.size()));
    const http_errno status = HTTP_PARSER_ERRNO(&parser);
    if (status != HPE_PAUSED) {
        if (error) {
            // An invalid method becomes UnknownMethod only when the first token looks like one;
            // otherwise the head is Malformed.
            if (status == HPE_INVALID_METHOD && looksLikeMethod(bytes))
                *error = Error::UnknownMethod;
            else if (status == HPE_HEADER_OVERFLOW)
                *error = Error::TooLarge;
            else
                *error = Error::Malformed;
        }
        return std::nullopt;
    }
    // Two Content-Length fields that disagree, or one beside chunked coding,
    // make the body's end unclear: refuse rather than guess.
    int lengthFields = 0;
    for (const auto& header : state.head.headers) {
        if (header.first.compare("content-length", Qt::CaseInsensitive) == 0)
            ++lengthFields;
    }
    // A negative contentLength means the parser's unsigned length did not fit in qint64.
    if (lengthFields > 1 || (state.head.hasContentLength && state.head.chunked)
        || state.head.contentLength < 0) {
        if (error)
            *error = Error::Malformed;
        return std::nullopt;
    }
    if (error)
        *error = Error::None;
    return std::move(state.head);
}

qsizetype HTTPRequestHead::headLength(const QByteArray& buffer, Scan& scan)
{
    const char* data = buffer.constData();
    const qsizetype size = buffer.size();
    while (scan.offset < size) {
        const void* found = std::memchr(data + scan.offset, '\n', size_t(size - scan.offset));
        // With no line end found yet, nothing is consumed; for example, 8192 pending bytes already
        // return -1.
        if (!found) {
            // A line still arriving must not already be over the limit (+1 for its '\r').
            return size - scan.offset > kMaxLineLength + 1 ? -1 : 0;
        }
        const qsizetype end = static_cast<const char*>(found) - data;
        qsizetype length = end - scan.offset;
        // A bare '\n' also ends a line; a '\r' before it is not counted in the length.
        if (length > 0 && data[end - 1] == '\r')
            --length;
        if (length > kMaxLineLength)
            return -1;
        scan.offset = end + 1;
        // An empty line after a counted line ends the head, and the result counts through its
        // '\n': "GET / HTTP/1.1\r\n\r\n" gives 18.
        if (length == 0 && scan.lines > 0)
            return scan.offset;
        // Empty lines before the request line are tolerated but counted.
        if (++scan.lines > kMaxLines)
            return -1;
    }
    // All bytes were scanned without finding the end, so more are needed; the Scan keeps the
    // place.
    return 0;
}

} // namespace platform
