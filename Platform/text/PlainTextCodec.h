#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

namespace platform {

// Plain text files as other programs write them: the form a file came in is
// kept, so that the text can be written back in that same form.
namespace PlainTextCodec {

// The forms told apart on reading. A byte-order mark names its Unicode form;
// text without one is UTF-8, or code page 1252 when none of its bytes above
// 0x7F forms a valid UTF-8 sequence.
enum class Encoding { Utf8, Utf8WithBom, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Cp1252 };

struct Decoded
{
    QString text;
    Encoding encoding = Encoding::Utf8;
};

// Never fails: without a byte-order mark, valid UTF-8 sequences read as UTF-8
// and every other byte as code page 1252 (one stray byte does not change how
// the rest reads).
Decoded decode(const QByteArray& bytes);

// The text in the given form, its byte-order mark included. Code page 1252
// text holding a character that code page cannot hold is written as UTF-8
// instead, so that nothing typed is lost.
QByteArray encode(const QString& text, Encoding encoding);

} // namespace PlainTextCodec

} // namespace platform
