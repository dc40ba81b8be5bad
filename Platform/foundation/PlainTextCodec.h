#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

// Plain text files as other programs write them: the form a file came in is
// kept, so that the text can be written back in that same form, byte for
// byte where the text is unchanged.
namespace PlainTextCodec {

enum class Encoding { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Cp1252, Charset };

// How a file's bytes stand for its text.
struct Form
{
    Encoding encoding = Encoding::Utf8;
    bool byteOrderMark = false; // the Unicode encodings only
    QByteArray charset; // ICU's name of the charset, for Encoding::Charset

    bool operator==(const Form&) const = default;
};

struct Decoded
{
    QString text;
    Form form;
};

// Never fails and never loses a byte. A byte-order mark names its Unicode
// form. Without one, valid UTF-8 reads as UTF-8, also when a few stray bytes
// are mixed in (each kept as a lone surrogate, see
// TextDecoding::decodeUtf8Escaped); otherwise ICU's charset detection names
// the charset (Shift-JIS, GB18030, KOI8-R, UTF-16 without a mark, ...) when
// it is sure enough and the bytes convert both ways unchanged; everything
// else is code page 1252, which gives each of the 256 bytes a character of
// its own.
Decoded decode(const QByteArray& bytes);

// The text of a file's first bytes, read as decode() reads them, as far as
// they hold whole characters: whole units of the wide forms (a byte-order
// mark's or unmarked UTF-16 as far as these bytes tell it), else up to their
// last line break, or their last whole UTF-8 sequence where they hold none.
// The whole file may be of another form (a byte further on that is not
// UTF-8); only decode() of all its bytes tells.
Decoded decodeBeginning(const QByteArray& bytes);

// The text in the given form, its byte-order mark included. Text holding a
// character that a code page or charset cannot hold is written as UTF-8
// instead, so that nothing typed is lost.
QByteArray encode(const QString& text, const Form& form);

} // namespace PlainTextCodec

} // namespace platform
