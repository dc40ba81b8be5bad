/*
 * Builds the bytes of every FTP reply from a single table indexed by FtpReply. ftpReply finds the
 * row at the enum's integer value, substitutes up to three arguments into its text and puts the
 * numeric code in front. A text that begins with "-" makes a multi-line reply whose last line
 * already carries its own code. ftpQuotedPath prepares a path for the quotes of a 257 reply and is
 * applied before the path reaches ftpReply as an argument.
 */
#include "FtpReplies.h"

#include <iterator>

namespace {

// One reply's code and text. Several replies share a code and differ only in wording, such as the
// three 421s.
struct Row
{
    FtpReply reply;
    int code;
    const char* text; // a text starting with "-" is the first of several lines
};

// In the order of FtpReply.
const Row kRows[] = {
    {FtpReply::DataConnectionOpen, 125, "Data connection already open; transfer starting."},
    {FtpReply::OpeningDataConnection, 150, "Opening %1 mode data connection."},
    {FtpReply::Ok, 200, "Command okay."},
    {FtpReply::NoopOk, 200, "NOOP command successful"},
    {FtpReply::NoStorageNeeded, 202, "No storage allocation necessary."},
    {FtpReply::Features, 211,
        "-Features:\r\n PASV\r\n EPSV\r\n REST STREAM\r\n SIZE\r\n MDTM\r\n UTF8\r\n211 End"},
    {FtpReply::TransferStatus, 213, "Status: receiving, %1 bytes of the file so far."},
    {FtpReply::FileStatus, 213, "%1"},
    {FtpReply::SystemType, 215, "UNIX Type: L8"},
    {FtpReply::ServiceReady, 220, "Service ready."},
    {FtpReply::ServiceReadyForNewUser, 220, "Service ready for new user."},
    {FtpReply::Goodbye, 221,
        "- Data traffic for this session was %1 bytes in %2 files.\r\n221 Thank you for using the FTP "
        "service."},
    {FtpReply::NoTransferToAbort, 225, "No transfer to abort."},
    {FtpReply::TransferComplete, 226, "Transfer complete."},
    {FtpReply::AbortSuccessful, 226, "ABOR command successful."},
    {FtpReply::PassiveMode, 227, "Entering Passive Mode (%1,%2,%3)."},
    {FtpReply::ExtendedPassiveMode, 229, "Entering Extended Passive Mode (|||%1|)."},
    {FtpReply::LoggedIn, 230, "User logged in, proceed."},
    {FtpReply::FileActionOk, 250, "Requested file action okay, completed."},
    {FtpReply::DirectoryChanged, 250, "CWD command successful"},
    {FtpReply::PathCreated, 257, "\"%1\" succeeded."},
    {FtpReply::NeedPassword, 331, "User name okay, need password."},
    {FtpReply::NeedAccount, 332, "Need account for login."},
    {FtpReply::PendingFurtherInformation, 350, "Requested file action pending further information."},
    {FtpReply::IdleTimeout, 421, "Timeout."},
    {FtpReply::DataTimeout, 421, "Data connection timed out; closing the session."},
    {FtpReply::TooManyConnections, 421, "Too many connections; try again later."},
    {FtpReply::CannotOpenDataConnection, 425, "Can't open data connection."},
    {FtpReply::TransferAborted, 426, "Connection closed; transfer aborted."},
    {FtpReply::FileBusy, 450, "Requested file action not taken. File unavailable (e.g., file busy)."},
    {FtpReply::LocalError, 451, "Requested action aborted. Local error in processing."},
    {FtpReply::FolderUnreadable, 451, "Requested action aborted. The folder could not be read."},
    {FtpReply::InsufficientStorage, 452, "Requested action not taken. Insufficient storage space in system."},
    {FtpReply::InvalidArguments, 501, "Invalid arguments."},
    {FtpReply::SyntaxError, 501, "Syntax error in parameters or arguments."},
    {FtpReply::NotImplemented, 502, "Command not implemented."},
    {FtpReply::BadSequence, 503, "Bad sequence of commands."},
    {FtpReply::NotImplementedForParameter, 504, "Command not implemented for that parameter."},
    {FtpReply::ProtocolNotSupported, 522, "Protocols not supported, use (%1)."},
    {FtpReply::NotLoggedIn, 530, "Not logged in."},
    {FtpReply::FileUnavailable, 550,
        "Requested action not taken. File unavailable (e.g., file not found, no access)."},
    {FtpReply::DirectoryNotEmpty, 550, "Directory not empty."},
    {FtpReply::StorageExceeded, 552, "Requested file action aborted. Exceeded storage allocation."},
    {FtpReply::NameNotAllowed, 553, "Requested action not taken. File name not allowed."},
    {FtpReply::InvalidRestartOffset, 554, "Requested action not taken: invalid REST parameter."},
};

// Catches a row added or removed without the enum changing. It cannot catch rows out of order; the
// Q_ASSERT in ftpReply catches those in debug builds, one lookup at a time.
static_assert(std::size(kRows) == std::size_t(FtpReply::InvalidRestartOffset) + 1, "one row per reply");

} // namespace

QByteArray ftpReply(FtpReply reply, const QStringList& arguments)
{
    // The enum's value is the index, so the table must keep the order of FtpReply exactly.
    const Row& row = kRows[std::size_t(reply)];
    // Stops a debug build when the row found is not the reply asked for, which shows the table and
    // the enum have drifted apart.
    Q_ASSERT(row.reply == reply);
    QString text = QString::fromUtf8(row.text);
    // One substitution for all arguments: a name holding "%1" stays as it is.
    switch (arguments.size()) {
    case 0:
        break;
    case 1:
        text = text.arg(arguments.at(0));
        break;
    // Goodbye with ("1024", "3") becomes "- Data traffic for this session was 1024 bytes in 3
    // files.\r\n221 Thank you for using the FTP service."
    case 2:
        text = text.arg(arguments.at(0), arguments.at(1));
        break;
    // Three arguments fill %1, %2 and %3, as PassiveMode needs; any arguments past the third are
    // ignored.
    default:
        text = text.arg(arguments.at(0), arguments.at(1), arguments.at(2));
        break;
    }
    // A multi-line text gets no space after the code, so Goodbye comes out as "221- Data traffic
    // ..." and its closing "221 Thank you ..." line ends the reply. Features likewise gives
    // "211-Features:" through "211 End". A one-line text gives, for example, "200 Command
    // okay.\r\n".
    const QString separator = text.startsWith(QLatin1Char('-')) ? QString() : QStringLiteral(" ");
    return (QString::number(row.code) + separator + text + QStringLiteral("\r\n")).toUtf8();
}

// Example: a"b becomes a""b, and a name holding a tab becomes a?b.
QString ftpQuotedPath(const QString& path)
{
    // CR is tested before the general control test because 0x0D is itself below 0x20 and would
    // otherwise become "?". LF and every other control character do become "?".
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"'))
            quoted += QStringLiteral("\"\"");
        else if (c == QLatin1Char('\r'))
            quoted += QStringLiteral("\r") + QChar(0);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            quoted += QLatin1Char('?');
        else
            quoted += c;
    }
    return quoted;
}
