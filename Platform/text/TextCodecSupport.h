#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Small helpers the text codecs share.
namespace TextCodecSupport {

inline bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

inline bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// 0-15, or -1 for a character that is no hex digit.
int hexValue(char c);

// The character a code page 1252 byte stands for.
QChar cp1252Character(unsigned char byte);

// Text that is not RTF: UTF-8 when valid, else code page 1252.
QString decodePlainText(const QByteArray& data);

// Unpaired UTF-16 surrogates become U+FFFD; the length stays the same.
void replaceLoneSurrogates(QString& string);

// A name from the data that may be used as one file name inside a folder.
bool isSafeAttachmentName(const QString& name);

} // namespace TextCodecSupport

} // namespace platform
