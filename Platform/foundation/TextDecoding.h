#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

struct UConverter;

namespace platform {

// Decoding of bytes from outside into text, with no silent replacement where
// the caller needs to know.
namespace TextDecoding {

// UTF-8 with every sequence checked (overlong forms, surrogates and code
// points above U+10FFFF are invalid); nullopt on any invalid or truncated
// sequence. A leading byte-order mark is dropped.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);
// ISO 8859-1: every byte is the code point of the same value.
QString decodeLatin1(const QByteArray& bytes);
// Strict UTF-8, else Latin-1.
QString decodeUtf8OrLatin1(const QByteArray& bytes);
// UTF-8 where the bytes form valid sequences (as decodeUtf8Strict checks
// them), and each byte that begins no valid sequence read on its own as
// Windows code page 1252: one stray byte does not change how the rest reads.
QString decodeUtf8WithCp1252Fallback(const QByteArray& bytes);
// UTF-8 that keeps every byte: valid sequences decode as such and each
// other byte B becomes the lone surrogate U+DC00+B, which no valid text
// holds; encodeUtf8Escaped() turns them back into their bytes. A leading
// byte-order mark is kept as U+FEFF.
QString decodeUtf8Escaped(const QByteArray& bytes);
QByteArray encodeUtf8Escaped(const QString& text);
// The sequences above 0x7F that are valid UTF-8, and the bytes above 0x7F
// that begin none.
struct Utf8Sequences
{
    qsizetype valid = 0;
    qsizetype invalid = 0;
};
Utf8Sequences countUtf8Sequences(const QByteArray& bytes);
// Windows code page 1252 (Latin-1 with printable characters in 0x80-0x9F;
// the five unassigned bytes become the C1 controls of the same value).
QString decodeCp1252(const QByteArray& bytes);
// A Windows code page by its number (1251, 936, 932, ...), through ICU's
// converters; bytes the code page does not map become U+FFFD. nullopt for a
// code page ICU does not know.
std::optional<QString> decodeCodePage(int codePage, const QByteArray& bytes);
// The bytes through an ICU converter (which keeps its own rule for bytes it
// does not map); nullopt where it fails or the text would not fit ICU's sizes.
std::optional<QString> decodeWith(UConverter* converter, const QByteArray& bytes);

} // namespace TextDecoding

} // namespace platform
