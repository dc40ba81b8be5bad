#include "FtpCommandReader.h"

#include <limits>

#include "foundation/TextDecoding.h"

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Digits only, no sign and no spaces, read within [0, max].
std::optional<qint64> strictNumber(const QString& text, qint64 max)
{
    if (text.isEmpty() || text.size() > 19)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > max)
            return std::nullopt;
    }
    return value;
}

} // namespace

void FtpCommandReader::append(const QByteArray& bytes)
{
    m_buffer += bytes;
}

std::optional<FtpCommandReader::Line> FtpCommandReader::takeLine()
{
    const qsizetype end = m_buffer.indexOf('\n');
    if (end < 0) {
        if (m_buffer.size() > kMaxLineLength) {
            // Keep nothing of a line that is already too long; its end is
            // looked for in what comes next.
            m_discarding = true;
            m_buffer.clear();
        }
        return std::nullopt;
    }
    Line line;
    line.bytes = m_buffer.left(end);
    m_buffer.remove(0, end + 1);
    if (line.bytes.endsWith('\r'))
        line.bytes.chop(1);
    // Telnet commands before a command (IAC IP, IAC DM before ABOR, RFC 959
    // 4.1.3) are no part of it.
    qsizetype telnet = 0;
    while (telnet + 1 < line.bytes.size() && uchar(line.bytes.at(telnet)) == 0xFF
        && uchar(line.bytes.at(telnet + 1)) >= 0xF0)
        telnet += 2;
    line.bytes.remove(0, telnet);
    if (m_discarding || line.bytes.size() > kMaxLineLength) {
        m_discarding = false;
        line.bytes.clear();
        line.tooLong = true;
    }
    return line;
}

std::optional<FtpCommandReader::Command> FtpCommandReader::parse(const QByteArray& line)
{
    const std::optional<QString> text = platform::TextDecoding::decodeUtf8Strict(line);
    const QString crNul = QStringLiteral("\r") + QChar(0);
    if (!text || QString(*text).remove(crNul).contains(QChar(0)))
        return std::nullopt;
    qsizetype verbEnd = 0;
    while (verbEnd < text->size() && !isSeparator(text->at(verbEnd)))
        ++verbEnd;
    Command command;
    command.verb = text->left(verbEnd).toUpper();
    // The argument is everything after the one separator that ends the
    // verb: names may begin or end with spaces. A CR inside a name comes as
    // CR NUL (RFC 2640).
    if (verbEnd < text->size())
        command.argsAsSingleString = text->mid(verbEnd + 1);
    command.argsAsSingleString.replace(crNul, QStringLiteral("\r"));
    // The words after the verb, split at every single separator.
    if (verbEnd < text->size()) {
        qsizetype start = verbEnd + 1;
        for (qsizetype i = start; i <= text->size(); ++i) {
            if (i == text->size() || isSeparator(text->at(i))) {
                command.args.append(text->mid(start, i - start));
                start = i + 1;
            }
        }
    }
    return command;
}

std::optional<FtpCommandReader::DataAddress> FtpCommandReader::parsePort(const QString& argument)
{
    const QStringList parts = argument.split(QLatin1Char(','));
    if (parts.size() != 6)
        return std::nullopt;
    quint32 numbers[6];
    for (int i = 0; i < 6; ++i) {
        const auto value = strictNumber(parts.at(i).trimmed(), 255);
        if (!value)
            return std::nullopt;
        numbers[i] = quint32(*value);
    }
    DataAddress result;
    result.address = QHostAddress((numbers[0] << 24) | (numbers[1] << 16) | (numbers[2] << 8) | numbers[3]);
    result.port = quint16(numbers[4] * 256 + numbers[5]);
    if (result.port == 0)
        return std::nullopt;
    return result;
}

FtpCommandReader::AddressResult FtpCommandReader::parseExtendedPort(
    const QString& argument, DataAddress* result)
{
    // The first character is the delimiter; RFC 2428 suggests "|".
    const QStringList parts = argument.split(QLatin1Char('|'));
    if (parts.size() != 5 || !parts.at(0).isEmpty() || !parts.at(4).isEmpty())
        return AddressResult::SyntaxError;
    const QString& family = parts.at(1);
    if (family != QLatin1String("1") && family != QLatin1String("2"))
        return AddressResult::UnsupportedFamily;
    const auto port = strictNumber(parts.at(3), 65535);
    if (!port || *port == 0)
        return AddressResult::SyntaxError;
    QHostAddress address;
    if (!address.setAddress(parts.at(2)))
        return AddressResult::SyntaxError;
    const auto expected
        = family == QLatin1String("1") ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol;
    if (address.protocol() != expected)
        return AddressResult::SyntaxError;
    result->address = address;
    result->port = quint16(*port);
    return AddressResult::Ok;
}

std::optional<qint64> FtpCommandReader::parseRestartOffset(const QString& argument)
{
    if (argument == QLatin1String("-1"))
        return -1;
    return strictNumber(argument, std::numeric_limits<qint64>::max() / 10);
}
