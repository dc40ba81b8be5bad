#pragma once

#include <optional>

#include <QByteArray>
#include <QHash>
#include <QString>

namespace platform {

// A table of localized texts in the strings format: `"key" = "value";` pairs
// with C comments, backslash escapes (\" \\ \n \t \r \uXXXX \UXXXX), encoded
// as UTF-8 or as UTF-16 with a byte-order mark.
class StringsTable
{
public:
    StringsTable() = default;

    // Nullopt when the data is not a well-formed table.
    static std::optional<StringsTable> parse(const QByteArray& data);
    static std::optional<StringsTable> load(const QString& path);

    bool contains(const QString& key) const { return m_texts.contains(key); }
    std::optional<QString> text(const QString& key) const;
    qsizetype size() const { return m_texts.size(); }
    QList<QString> keys() const { return m_texts.keys(); }

private:
    QHash<QString, QString> m_texts;
};

} // namespace platform
