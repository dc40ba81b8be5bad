#pragma once

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QPair>

namespace platform {

// A streaming reader of multipart/form-data bodies: bytes go in as they
// arrive, in pieces of any size; part heads and part data come out. Part data
// is handed on as soon as it cannot be the start of a delimiter, so memory
// stays bounded whatever the body's size.
class MultipartReader
{
public:
    static constexpr qsizetype kMaxBoundaryLength = 200;
    static constexpr qsizetype kMaxPartHeadBytes = 16 * 1024;
    static constexpr int kMaxParts = 1024;

    struct Part
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray name; // the "name" parameter of Content-Disposition
        std::optional<QByteArray> fileName; // the "filename" parameter, when present
    };

    struct Handler
    {
        std::function<void(const Part&)> partBegin;
        std::function<void(const char* data, qsizetype size)> partData;
        std::function<void()> partEnd;
    };

    // The boundary of a "multipart/form-data; boundary=..." content type; empty
    // when the type is another one or the boundary is missing or invalid.
    static QByteArray boundaryFromContentType(const QByteArray& contentType);
    // A parameter of a header value such as `form-data; name="file"; filename="a.txt"`.
    static std::optional<QByteArray> headerParameter(const QByteArray& value, const QByteArray& parameter);

    MultipartReader(const QByteArray& boundary, Handler handler);

    // False once the body is found malformed (nothing more is reported).
    // Part data is handed on from within `data` itself, but for the few
    // bytes at a piece's end that might begin a delimiter: those are held
    // and handed on from the reader's own copy once the next piece shows
    // what they are.
    bool feed(const char* data, qsizetype size);
    bool feed(const QByteArray& bytes) { return feed(bytes.constData(), bytes.size()); }

    bool hasFailed() const { return m_state == State::Failed; }
    // The closing delimiter was read.
    bool isFinished() const { return m_state == State::Finished; }

private:
    enum class State { Preamble, AfterDelimiter, PartHead, PartBody, Finished, Failed };

    bool isReading() const { return m_state != State::Finished && m_state != State::Failed; }
    // Whether the next delimiter is searched for (in the preamble or data).
    bool isSeeking() const { return m_state == State::Preamble || m_state == State::PartBody; }
    // Reads as far as the bytes allow; answers how many were used (the
    // rest must be read again with what follows them).
    qsizetype read(const char* bytes, qsizetype size);
    bool parsePartHead(const QByteArray& head);

    QByteArray m_delimiter; // "\r\n--" + boundary
    Handler m_handler;
    State m_state = State::Preamble;
    QByteArray m_pending; // held from earlier pieces
    int m_parts = 0;
};

} // namespace platform
