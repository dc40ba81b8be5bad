#pragma once

#include <atomic>
#include <memory>

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include "foundation/FileDescriptor.h"
#include "foundation/ReplacingFile.h"

// Which way a session's transfer moves bytes.
enum class TransferDirection {
    Idle,
    Sending, // a file or a listing to the client
    Receiving, // an upload
};

// Where a transfer is, from its command to its end.
enum class TransferPhase {
    None,
    Announced, // its 125 or 150 is queued; bytes may move only after it
    Ready, // that reply went out; waiting for the data connection
    Moving, // bytes move on the data connection
    Flushing, // an upload's data ended; it is written to the disk
    Committing, // a confirmed upload takes its name; commands wait
};

// A session's transfer, whole: its progress, the file it reads or writes
// and what its deadlines watch. The session (BISFtpConnection) holds one and
// runs it.
struct FtpTransfer
{
    TransferDirection direction = TransferDirection::Idle;
    TransferPhase phase = TransferPhase::None;
    long replyTag = 0; // the reply after which the transfer may start
    // A listing is still being built off the main thread.
    bool listingPending = false;
    // The data connection closes once the queued data is written.
    bool endsWithQueuedData = false;
    // ABOR or a failure dropped the data connection.
    bool dataAborted = false;
    // QUIT came during the transfer: the session ends with it.
    bool closeSessionAfter = false;
    // The last command ended an unconfirmed upload (answered 426).
    bool abortedByCommand = false;
    // What waits to be sent on the data connection (a listing's text).
    QByteArray queuedData;

    // The listing being built: the number its pieces come with, and the
    // flag that tells its reader to stop.
    quint64 listingNumber = 0;
    std::shared_ptr<std::atomic<bool>> listingCancelled;

    // A download: the file sent and where it starts.
    struct Download
    {
        platform::FileDescriptor file;
        QString path;
        qint64 offset = 0;
    };
    Download download;

    // An upload. A STOR, or a resumed one, fills `replacing`'s hidden file,
    // which takes the name when complete; an APPE writes on at the end of
    // `appended`. While the upload is flushed or takes its name,
    // `replacing` is the file work's: the session calls nothing on it.
    struct Upload
    {
        std::shared_ptr<platform::ReplacingFile> replacing;
        platform::FileDescriptor appended;
        QString path; // the name it writes (or takes)
        QString temporary; // `replacing`'s hidden name
        bool created = false; // the command made the file
        // Failed on our side (a write or a flush) or given up by the client
        // (ABOR): what arrived is not kept for a resume.
        bool discardPartial = false;
        qint64 writtenBack = 0; // bytes whose write-back was started

        bool active() const { return replacing || appended.valid(); }
        // The descriptor the socket layer writes the upload into.
        int descriptor() const { return replacing ? replacing->descriptor() : appended.get(); }
    };
    Upload upload;
    quint64 uploadNumber = 0; // counts uploads: a flush's answer is for the upload it names
    quint64 fileBytes = 0; // the file bytes of the transfer settling now

    // For the deadlines: since the transfer began and last moved bytes, and
    // the bytes moved at the last look.
    QElapsedTimer opened;
    QElapsedTimer lastProgress;
    qint64 progressMark = -1;
};
