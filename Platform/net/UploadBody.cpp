/*
 * Presents a sequence of byte arrays and open files as one read-only, random-access QIODevice.
 * Each piece records its size when appended, and size() sums them. readData() walks the pieces
 * from the start, skips those wholly before pos(), and copies or reads from the rest until the
 * request is filled or a file read fails.
 */
#include "UploadBody.h"

#include <cstring>

namespace platform {

UploadBody::UploadBody(QObject* parent)
    : QIODevice(parent)
{
    // Opened unbuffered, so each read reaches readData() at pos() itself.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

UploadBody::~UploadBody() = default;

void UploadBody::append(const QByteArray& bytes)
{
    Piece piece;
    piece.bytes = bytes;
    piece.size = bytes.size();
    m_pieces.push_back(std::move(piece));
}

bool UploadBody::appendFile(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return false;
    Piece piece;
    // The size is fixed when the file is added; a file that shrinks later ends the read early.
    piece.size = file->size();
    piece.file = std::move(file);
    m_pieces.push_back(std::move(piece));
    return true;
}

qint64 UploadBody::size() const
{
    qint64 total = 0;
    for (const Piece& piece : m_pieces)
        total += piece.size;
    return total;
}

bool UploadBody::seek(qint64 position)
{
    // Positions past the total size are refused; a position equal to the size is the end.
    if (position < 0 || position > size())
        return false;
    return QIODevice::seek(position);
}

qint64 UploadBody::readData(char* data, qint64 maxSize)
{
    // Pieces of 10 and 20 bytes with pos 15 and maxSize 100: the first is skipped, and 15 bytes
    // from offset 5 of the second are returned.
    qint64 position = pos();
    qint64 done = 0;
    qint64 start = 0;
    for (Piece& piece : m_pieces) {
        if (done >= maxSize)
            break;
        const qint64 end = start + piece.size;
        if (position < end) {
            const qint64 offset = position - start;
            const qint64 wanted = std::min(maxSize - done, piece.size - offset);
            qint64 got = 0;
            if (piece.file) {
                // Read in order, the file is already there: no seek each time.
                if (piece.file->pos() != offset && !piece.file->seek(offset))
                    return done > 0 ? done : -1;
                got = piece.file->read(data + done, wanted);
                if (got <= 0)
                    return done > 0 ? done : -1; // the file shrank or failed
            } else {
                std::memcpy(data + done, piece.bytes.constData() + offset, size_t(wanted));
                got = wanted;
            }
            done += got;
            position += got;
        }
        start = end;
    }
    return done;
}

} // namespace platform
