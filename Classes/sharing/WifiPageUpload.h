#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// The file work of one upload posted to the Wi-Fi page: its files are
// written, flushed and given their names on a worker queue, never on the
// thread that serves the page. Made and called on the main thread; the
// pieces of a file are written in the order given.
class WifiPageUpload
{
public:
    // What became of the files of the post: 0 when every file was stored,
    // else the status to answer (400: a name that cannot be used here, 500:
    // this side could not store it).
    struct Outcome
    {
        int status = 0;
        bool changedFolder = false;
    };

    // Files go into `folder`, which lies inside `root`.
    WifiPageUpload(const QString& root, const QString& folder);
    // A file not yet ended is dropped (its temporary removed on the worker).
    ~WifiPageUpload();
    WifiPageUpload(const WifiPageUpload&) = delete;
    WifiPageUpload& operator=(const WifiPageUpload&) = delete;

    void beginFile(const QString& name);
    // When the bytes lie in `holder`, a long stretch of them goes to the
    // worker by sharing it (it must not change afterwards); else they are
    // copied.
    void append(const char* data, qsizetype size, const QByteArray* holder = nullptr);
    // The file is whole: it replaces the one of its name.
    void endFile();
    // Drops the file begun and not ended.
    void dropFile();

    // Whether more than the worker should be given at once waits for it;
    // `resume` is then called on the main thread once enough was written
    // (only while `context` lives).
    bool mustWait(QObject* context, std::function<void()> resume);
    // Calls `done` on the main thread (while `context` lives) once all the
    // work given so far is over.
    void finish(QObject* context, std::function<void(Outcome)> done);

private:
    struct Work;
    // Bytes of a file for the worker, in a buffer of their own or shared.
    struct Stretch
    {
        QByteArray bytes;
        qsizetype offset = 0;
        qsizetype size = 0;
        bool own = false; // gathered here, more may be added
    };
    struct Piece
    {
        QList<Stretch> stretches;
        qint64 size = 0;
        qint64 held = 0; // the memory it keeps, counted against what may wait
    };
    void sendPiece();

    std::shared_ptr<Work> m_work;
    Piece m_piece; // gathered for the worker
    int m_part = 0; // the file being received, counted from 1
    bool m_inFile = false;
};
