/*
 * Serves a response body held in one byte array, read from a moving offset as the connection pulls
 * pieces; headers are kept in the order added, with Content-Type first when one was given.
 */
#include "net/HTTPDataResponse.h"

namespace platform {

HTTPDataResponse::HTTPDataResponse(QByteArray data, QByteArray contentType, int status)
    : m_data(std::move(data))
    , m_status(status)
{
    if (!contentType.isEmpty())
        m_headers.append({"Content-Type", contentType});
}

void HTTPDataResponse::addHeader(const QByteArray& name, const QByteArray& value)
{
    m_headers.append({name, value});
}

qint64 HTTPDataResponse::contentLength() const
{
    return m_data.size();
}

bool HTTPDataResponse::setOffset(qint64 offset)
{
    // An offset equal to the size is allowed: the next read then returns nothing.
    if (offset < 0 || offset > m_data.size())
        return false;
    m_offset = offset;
    return true;
}

QByteArray HTTPDataResponse::readData(qint64 maxLength)
{
    // mid() clips at the array's end, so a read at the end returns an empty piece, which marks the
    // body's end.
    const QByteArray piece = m_data.mid(m_offset, maxLength);
    m_offset += piece.size();
    return piece;
}

} // namespace platform
