#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Every reply an FTP session sends, by meaning: one row each of code and
// text in FtpReplies.cpp. A text's "%1", "%2", ... take the arguments given.
enum class FtpReply {
    DataConnectionOpen, // 125
    OpeningDataConnection, // 150, the mode word
    Ok, // 200
    NoopOk, // 200
    NoStorageNeeded, // 202
    Features, // 211, several lines
    TransferStatus, // 213, the bytes so far
    FileStatus, // 213, a size or time
    SystemType, // 215
    ServiceReady, // 220, the greeting
    ServiceReadyForNewUser, // 220, after REIN
    Goodbye, // 221, several lines: the bytes and the files moved
    NoTransferToAbort, // 225
    TransferComplete, // 226
    AbortSuccessful, // 226
    PassiveMode, // 227, the address with commas and the port's two bytes
    ExtendedPassiveMode, // 229, the port
    LoggedIn, // 230
    FileActionOk, // 250
    DirectoryChanged, // 250
    PathCreated, // 257, the quoted path (ftpQuotedPath)
    NeedPassword, // 331
    NeedAccount, // 332
    PendingFurtherInformation, // 350
    IdleTimeout, // 421
    DataTimeout, // 421
    TooManyConnections, // 421, a connection refused at accept
    CannotOpenDataConnection, // 425
    TransferAborted, // 426
    FileBusy, // 450
    LocalError, // 451
    FolderUnreadable, // 451
    InsufficientStorage, // 452
    InvalidArguments, // 501
    SyntaxError, // 501
    NotImplemented, // 502
    BadSequence, // 503
    NotImplementedForParameter, // 504
    ProtocolNotSupported, // 522, the families supported
    NotLoggedIn, // 530
    FileUnavailable, // 550
    DirectoryNotEmpty, // 550
    StorageExceeded, // 552
    NameNotAllowed, // 553
    InvalidRestartOffset, // 554
};

// The reply's line (or lines) with CRLF, in UTF-8 (RFC 2640: it holds every
// name, and ASCII is a subset).
QByteArray ftpReply(FtpReply reply, const QStringList& arguments = {});

// A path as a 257 reply quotes it: a quote doubled (RFC 959), a CR followed
// by a NUL (RFC 2640), any other control character as "?".
QString ftpQuotedPath(const QString& path);
