/*
 * Reads a strings table in three stages. StringsTable::parse rejects input over 16 MiB. decode
 * then picks UTF-16LE, UTF-16BE or UTF-8 by the byte-order mark (UTF-8 when there is none) and
 * fails on any malformed sequence. Last, Parser walks the text and fills the table's hash. Parser
 * keeps a reference to the text and one position that every helper advances, so the text must
 * outlive it. Any failure yields nullopt, and the partly filled table is dropped.
 */
#include "StringsTable.h"

#include <QFile>
#include <QStringDecoder>

namespace platform {

namespace {

constexpr qsizetype kMaxTableBytes = 16 * 1024 * 1024;

std::optional<QString> decode(const QByteArray& data)
{
    auto run = [](QStringDecoder::Encoding encoding, QByteArrayView bytes) -> std::optional<QString> {
        // A fresh decoder for each attempt, so hasError reports only this input's invalid
        // sequences.
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    };
    if (data.startsWith("\xFF\xFE"))
        return run(QStringDecoder::Utf16LE, QByteArrayView(data).sliced(2));
    if (data.startsWith("\xFE\xFF"))
        return run(QStringDecoder::Utf16BE, QByteArrayView(data).sliced(2));
    if (data.startsWith("\xEF\xBB\xBF"))
        return run(QStringDecoder::Utf8, QByteArrayView(data).sliced(3));
    return run(QStringDecoder::Utf8, data);
}

class Parser
{
public:
    explicit Parser(const QString& text)
        : m_text(text)
    {
    }

    // Each entry is a token, then optionally "=" and a second token, then ";". For example, `"a" =
    // "b"; c;` gives a→b and c→c. A later duplicate key replaces the earlier value. Returns true
    // only on reaching the end of the text.
    bool parse(QHash<QString, QString>& out)
    {
        for (;;) {
            if (!skipSpaceAndComments())
                return false;
            if (atEnd())
                return true;
            std::optional<QString> key = token();
            if (!key || !skipSpaceAndComments())
                return false;
            QString value = *key; // `"key";` maps the key to itself
            if (peek() == QLatin1Char('=')) {
                ++m_pos;
                if (!skipSpaceAndComments())
                    return false;
                std::optional<QString> v = token();
                if (!v || !skipSpaceAndComments())
                    return false;
                value = *v;
            }
            if (peek() != QLatin1Char(';'))
                return false;
            ++m_pos;
            out.insert(*key, value);
        }
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    bool skipSpaceAndComments()
    {
        while (!atEnd()) {
            const QChar c = peek();
            if (c.isSpace()) {
                ++m_pos;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("/*")) {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0)
                    return false;
                m_pos = end + 2;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("//")) {
                const qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_pos);
                m_pos = end < 0 ? m_text.size() : end + 1;
            } else {
                break;
            }
        }
        return true;
    }

    std::optional<QString> token()
    {
        if (peek() == QLatin1Char('"'))
            return quoted();
        // Unquoted words are allowed for simple keys.
        const qsizetype start = m_pos;
        // Only letters, digits, "_" and "." form an unquoted token; any other character ends it,
        // and an empty token fails.
        while (!atEnd()
            && (peek().isLetterOrNumber() || peek() == QLatin1Char('_') || peek() == QLatin1Char('.')))
            ++m_pos;
        if (m_pos == start)
            return std::nullopt;
        return m_text.mid(start, m_pos - start);
    }

    std::optional<QString> quoted()
    {
        ++m_pos; // opening quote
        QString out;
        while (!atEnd()) {
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('"'))
                return out;
            if (c != QLatin1Char('\\')) {
                out.append(c);
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const QChar e = m_text.at(m_pos++);
            switch (e.unicode()) {
            case 'n':
                out.append(QLatin1Char('\n'));
                break;
            case 't':
                out.append(QLatin1Char('\t'));
                break;
            case 'r':
                out.append(QLatin1Char('\r'));
                break;
            case '0':
                out.append(QChar(0));
                break;
            case 'u':
            case 'U': {
                const QString hex = m_text.mid(m_pos, 4);
                bool ok = false;
                const uint code = hex.toUInt(&ok, 16);
                if (hex.size() != 4 || !ok)
                    return std::nullopt;
                m_pos += 4;
                out.append(QChar(static_cast<char16_t>(code)));
                break;
            }
            default:
                out.append(e);
                break; // \" \\ \' and anything else stand for themselves
            }
        }
        // Reached when the text ends inside a string, so an unclosed quote fails.
        return std::nullopt;
    }

    const QString& m_text;
    qsizetype m_pos = 0;
};

} // namespace

std::optional<StringsTable> StringsTable::parse(const QByteArray& data)
{
    if (data.size() > kMaxTableBytes)
        return std::nullopt;
    const std::optional<QString> text = decode(data);
    if (!text)
        return std::nullopt;
    StringsTable table;
    Parser parser(*text);
    if (!parser.parse(table.m_texts))
        return std::nullopt;
    return table;
}

std::optional<StringsTable> StringsTable::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads one byte past the limit, so an oversized file still fails parse's size check without
    // being read in full.
    return parse(file.read(kMaxTableBytes + 1));
}

std::optional<QString> StringsTable::text(const QString& key) const
{
    // nullopt tells a missing key apart from a key mapped to an empty text.
    const auto it = m_texts.constFind(key);
    if (it == m_texts.cend())
        return std::nullopt;
    return it.value();
}

} // namespace platform
