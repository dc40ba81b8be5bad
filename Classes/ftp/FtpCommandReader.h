#pragma once

#include <optional>

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <QStringList>

// Reads the FTP control connection: splits its bytes into command lines,
// splits a line into verb and arguments, and reads the arguments of PORT,
// EPRT and REST. Everything here comes from the network: every buffer is
// bounded and nothing is trusted.
class FtpCommandReader
{
public:
    // A longer line is answered with a syntax error and skipped.
    static constexpr qsizetype kMaxLineLength = 8192;

    struct Line
    {
        QByteArray bytes; // without its line end
        bool tooLong = false;
    };

    struct Command
    {
        QString verb; // upper case
        QStringList args; // the words after the verb, empty words included
        QString argsAsSingleString; // the text after the verb's separator, as sent
    };

    struct DataAddress
    {
        QHostAddress address;
        quint16 port = 0;
    };
    enum class AddressResult { Ok, SyntaxError, UnsupportedFamily };

    // Adds bytes as they arrive; complete lines come out of takeLine() in order.
    void append(const QByteArray& bytes);
    // The next complete line (ending in CRLF or a bare LF), if any.
    std::optional<Line> takeLine();
    qsizetype bufferedBytes() const { return m_buffer.size(); }

    // nullopt when the line is not valid UTF-8.
    static std::optional<Command> parse(const QByteArray& line);
    // "h1,h2,h3,h4,p1,p2", six numbers of 0 to 255, the port not 0.
    static std::optional<DataAddress> parsePort(const QString& argument);
    // "|family|address|port|" (RFC 2428): family 1 (IPv4) or 2 (IPv6), port 1 to 65535.
    static AddressResult parseExtendedPort(const QString& argument, DataAddress* result);
    // A decimal offset; -1 (none) or from 0 up.
    static std::optional<qint64> parseRestartOffset(const QString& argument);

private:
    QByteArray m_buffer;
    bool m_discarding = false; // inside a line that is already too long
};
