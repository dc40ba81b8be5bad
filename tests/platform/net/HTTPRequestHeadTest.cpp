/*
 * Checks HTTPRequestHead in two steps. headLength scans a buffer with a Scan state to find where
 * the head ends: it returns 0 while more bytes are needed, -1 past the limits, and otherwise the
 * head's length. parse turns a complete head into method, target, version, length and keep-alive
 * fields, or reports an Error.
 */
#include <gtest/gtest.h>

#include "net/HTTPRequestHead.h"

using platform::HTTPRequestHead;

namespace {

// Builds a request line plus headerLines lines "X-i: " padded with 'a' to lineLength bytes before
// the CRLF; headWithLines(1, 8190) gives "X-0: " and 8185 'a'.
QByteArray headWithLines(int headerLines, int lineLength = 10)
{
    QByteArray head = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < headerLines; ++i) {
        QByteArray line = "X-" + QByteArray::number(i) + ": ";
        line += QByteArray(std::max<qsizetype>(0, lineLength - line.size()), 'a');
        head += line + "\r\n";
    }
    return head + "\r\n";
}

// A fresh Scan for each call, so the whole buffer is scanned at once.
qsizetype scanWhole(const QByteArray& bytes)
{
    HTTPRequestHead::Scan scan;
    return HTTPRequestHead::headLength(bytes, scan);
}

} // namespace

TEST(HTTPRequestHead, HeadLimitsCountLinesAndLineLength)
{
    struct Case
    {
        const char* what;
        QByteArray head;
        bool accepted;
    };
    // The limits: 100 lines including the request line, and 8190 bytes per line not counting its
    // line ending.
    const Case cases[] = {
        {"100 lines with the request line", headWithLines(99), true},
        {"101 lines", headWithLines(100), false},
        {"a line of 8190 bytes", headWithLines(1, 8190), true},
        {"a line of 8191 bytes", headWithLines(1, 8191), false},
        {"bare line feeds", "GET / HTTP/1.1\nHost: a\n\n", true},
    };
    for (const Case& c : cases) {
        const qsizetype length = scanWhole(c.head);
        if (c.accepted) {
            EXPECT_EQ(length, c.head.size()) << c.what;
            HTTPRequestHead::Error error;
            EXPECT_TRUE(HTTPRequestHead::parse(c.head, &error)) << c.what;
        } else {
            EXPECT_EQ(length, -1) << c.what;
        }
    }
}

TEST(HTTPRequestHead, ScanningInPiecesFindsTheSameEndAndRefusesAnEndlessLine)
{
    const QByteArray head = headWithLines(5) + "BODY";
    HTTPRequestHead::Scan scan;
    QByteArray buffer;
    qsizetype found = 0;
    // Bytes arrive one at a time, and scan keeps the place; the result stays 0 until the blank
    // line, and the length excludes the 4 body bytes.
    for (char c : head) {
        buffer += c;
        found = HTTPRequestHead::headLength(buffer, scan);
        if (found != 0)
            break;
    }
    EXPECT_EQ(found, head.size() - 4);

    HTTPRequestHead::Scan endless;
    // 8190 bytes and a '\r' may still end properly; one byte more cannot.
    EXPECT_EQ(HTTPRequestHead::headLength(QByteArray(8191, 'a'), endless), 0);
    // The same Scan goes on with one byte more, which proves the line exceeds 8190 bytes.
    EXPECT_EQ(HTTPRequestHead::headLength(QByteArray(8192, 'a'), endless), -1);
}

TEST(HTTPRequestHead, ParsesRequestsAndRefusesUnclearOnes)
{
    HTTPRequestHead::Error error;
    auto head = HTTPRequestHead::parse("POST /up/load?x=1 HTTP/1.1\r\nHost: h\r\nContent-Length: 12\r\n"
                                       "Connection: close\r\n\r\n",
        &error);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->method, "POST");
    EXPECT_EQ(head->target, "/up/load?x=1");
    EXPECT_EQ(head->versionMinor, 1);
    EXPECT_TRUE(head->hasContentLength);
    EXPECT_EQ(head->contentLength, 12);
    // Connection: close turns keep-alive off even for HTTP/1.1.
    EXPECT_FALSE(head->keepAlive);
    // Header lookup ignores case: "HOST" finds the "Host" line.
    EXPECT_EQ(head->header("HOST"), "h");

    struct Case
    {
        QByteArray head;
        HTTPRequestHead::Error error;
    };
    // Only an unknown method gives UnknownMethod; conflicting or invalid lengths, junk and a
    // non-HTTP version all give Malformed.
    const Case refused[] = {
        {"BREW /pot HTTP/1.1\r\n\r\n", HTTPRequestHead::Error::UnknownMethod},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
            HTTPRequestHead::Error::Malformed},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
            HTTPRequestHead::Error::Malformed},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", HTTPRequestHead::Error::Malformed},
        {"POST / HTTP/1.1\r\nContent-Length: 1x\r\n\r\n", HTTPRequestHead::Error::Malformed},
        {"\x01\x02 junk\r\n\r\n", HTTPRequestHead::Error::Malformed},
        {"GET / FTP/1.1\r\n\r\n", HTTPRequestHead::Error::Malformed},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(HTTPRequestHead::parse(c.head, &error)) << c.head.constData();
        EXPECT_EQ(error, c.error) << c.head.constData();
    }
}
