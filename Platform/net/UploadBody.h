#pragma once

#include <memory>
#include <vector>

#include <QByteArray>
#include <QFile>
#include <QIODevice>

namespace platform {

// A request body made of literal pieces and files, read in order without
// holding the files in memory (a multipart form: its head, the file, its
// tail). Seekable, so a redirect or a retry can send it again.
class UploadBody : public QIODevice
{
    Q_OBJECT
public:
    explicit UploadBody(QObject* parent = nullptr);
    ~UploadBody() override;

    void append(const QByteArray& bytes);
    // False when the file cannot be opened for reading.
    bool appendFile(const QString& path);

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 position) override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Piece
    {
        QByteArray bytes;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
    };
    std::vector<Piece> m_pieces;
};

} // namespace platform
