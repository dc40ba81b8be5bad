#include <gtest/gtest.h>

#include <functional>

#include <QList>

#include "net/MultipartReader.h"

using platform::MultipartReader;

namespace {

struct ReadPart
{
    QByteArray name;
    std::optional<QByteArray> fileName;
    QByteArray data;
    bool ended = false;
};

struct Result
{
    QList<ReadPart> parts;
    bool ok = true;
    bool finished = false;
};

// Feeds the body in pieces of `pieceSize` bytes (the whole body when 0).
Result readBody(const QByteArray& boundary, const QByteArray& body, qsizetype pieceSize)
{
    Result result;
    MultipartReader::Handler handler;
    handler.partBegin = [&](const MultipartReader::Part& part) {
        result.parts.append({part.name, part.fileName, QByteArray(), false});
    };
    handler.partData = [&](const char* data, qsizetype size) { result.parts.last().data.append(data, size); };
    handler.partEnd = [&] { result.parts.last().ended = true; };
    MultipartReader reader(boundary, handler);
    const qsizetype step = pieceSize > 0 ? pieceSize : std::max<qsizetype>(1, body.size());
    for (qsizetype at = 0; at < body.size() && result.ok; at += step)
        result.ok = reader.feed(body.mid(at, step));
    result.finished = reader.isFinished();
    return result;
}

QByteArray formBody(const QByteArray& boundary, const QByteArray& fileData)
{
    return "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"C:\\dir\\a \\\"b\\\".txt\"\r\n"
        + "Content-Type: application/octet-stream\r\n\r\n" + fileData + "\r\n--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"button\"\r\n\r\nSubmit\r\n--" + boundary + "--\r\n";
}

} // namespace

TEST(MultipartReader, SamePartsWhateverThePieceSizes)
{
    const QByteArray boundary = "----WebKitFormBoundaryx7";
    // Data that resembles the delimiter without being one, at the edges too.
    QByteArray fileData
        = "\r\n--" + boundary.left(10) + "\r\n\r\n-" + boundary + "\r--" + boundary.chopped(1);
    for (int i = 0; i < 3000; ++i)
        fileData += char(i * 7);
    fileData += "\r\n-";
    const QByteArray body = formBody(boundary, fileData);

    // A delimiter is "\r\n--" and the boundary.
    const qsizetype delimiter = boundary.size() + 4;
    for (qsizetype piece : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7),
             qsizetype(31), delimiter - 1, delimiter, delimiter + 1, qsizetype(1000)}) {
        const Result result = readBody(boundary, body, piece);
        ASSERT_TRUE(result.ok) << piece;
        EXPECT_TRUE(result.finished) << piece;
        ASSERT_EQ(result.parts.size(), 2) << piece;
        EXPECT_EQ(result.parts[0].name, "file");
        EXPECT_EQ(result.parts[0].fileName.value_or("-"), "C:\\dir\\a \"b\".txt");
        EXPECT_EQ(result.parts[0].data, fileData) << piece;
        EXPECT_TRUE(result.parts[0].ended);
        EXPECT_EQ(result.parts[1].name, "button");
        EXPECT_FALSE(result.parts[1].fileName);
        EXPECT_EQ(result.parts[1].data, "Submit");
    }
}

// A large piece's data is handed on from the bytes fed, not from a copy, but
// for the few bytes where two pieces meet (at most a delimiter's length).
TEST(MultipartReader, HandsDataOnFromTheBytesFed)
{
    const QByteArray first = "--x7\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\n"
        + QByteArray(100000, 'a');
    const QByteArray second = QByteArray(100000, 'b') + "\r\n--x7--\r\n";
    const auto inside = [](const QByteArray& bytes, const char* data, qsizetype size) {
        const std::less<const char*> before;
        return !before(data, bytes.constData()) && !before(bytes.constData() + bytes.size(), data + size);
    };
    qsizetype handedOn = 0;
    qsizetype fromTheBytesFed = 0;
    MultipartReader::Handler handler;
    handler.partData = [&](const char* data, qsizetype size) {
        handedOn += size;
        if (inside(first, data, size) || inside(second, data, size))
            fromTheBytesFed += size;
    };
    MultipartReader reader("x7", handler);
    ASSERT_TRUE(reader.feed(first));
    ASSERT_TRUE(reader.feed(second));
    EXPECT_TRUE(reader.isFinished());
    EXPECT_EQ(handedOn, 200000);
    EXPECT_GE(fromTheBytesFed, 200000 - 6);
}

TEST(MultipartReader, TruncatedAndMalformedBodies)
{
    const QByteArray boundary = "b0undary";
    const QByteArray body = formBody(boundary, "payload");

    // Cut before the closing delimiter: the part never ends, nothing is finished.
    const Result cut = readBody(boundary, body.left(body.indexOf("\r\n--b0undary")), 5);
    EXPECT_TRUE(cut.ok);
    EXPECT_FALSE(cut.finished);
    ASSERT_EQ(cut.parts.size(), 1);
    EXPECT_FALSE(cut.parts[0].ended);

    const QByteArray oversizedHead
        = "--" + boundary + "\r\nX: " + QByteArray(MultipartReader::kMaxPartHeadBytes, 'a');
    EXPECT_FALSE(readBody(boundary, oversizedHead, 4096).ok);
    EXPECT_FALSE(readBody(boundary, "--" + boundary + "junk\r\n\r\n", 0).ok);
    EXPECT_FALSE(readBody(boundary, "--" + boundary + "\r\nno colon here\r\n\r\nx", 0).ok);
    QByteArray manyParts;
    for (int i = 0; i <= MultipartReader::kMaxParts; ++i)
        manyParts += "--" + boundary + "\r\n\r\n\r\n";
    EXPECT_FALSE(readBody(boundary, manyParts, 0).ok);
}

TEST(MultipartReader, BoundaryAndParametersFromHeaders)
{
    EXPECT_EQ(MultipartReader::boundaryFromContentType("multipart/form-data; boundary=abc"), "abc");
    EXPECT_EQ(MultipartReader::boundaryFromContentType("Multipart/Form-Data; charset=x; boundary=\"a;b c\""),
        "a;b c");
    EXPECT_TRUE(MultipartReader::boundaryFromContentType("multipart/form-data").isEmpty());
    EXPECT_TRUE(MultipartReader::boundaryFromContentType("text/plain; boundary=abc").isEmpty());
    EXPECT_TRUE(
        MultipartReader::boundaryFromContentType("multipart/form-data; boundary=" + QByteArray(201, 'x'))
            .isEmpty());

    const QByteArray disposition = "form-data; name=\"file\"; filename=\"x; y=\\\"z\\\".txt\"";
    EXPECT_EQ(MultipartReader::headerParameter(disposition, "name").value_or("-"), "file");
    EXPECT_EQ(MultipartReader::headerParameter(disposition, "filename").value_or("-"), "x; y=\"z\".txt");
    EXPECT_FALSE(MultipartReader::headerParameter(disposition, "size"));
}
