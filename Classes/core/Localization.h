#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "foundation/StringsTable.h"

// Every text the user sees passes through here: the table of the user's
// language first, then the English table, then the key itself.
class Localization
{
public:
    // Tables from "<resourceRoot>/<language>.lproj/Localizable.strings", for
    // the first of `languages` that has a folder; "English.lproj" is the fallback.
    Localization(const QString& resourceRoot, const QStringList& languages);

    static QString localizedString(const QString& key);
    static Localization& shared();

    QString localizedStringForKey(const QString& key) const;
    bool hasFallbackBundle() const { return m_fallback.has_value(); }

private:
    std::optional<platform::StringsTable> m_main;
    std::optional<platform::StringsTable> m_fallback;
};

// The text for the UTF-8 `key` in the user's language.
inline QString localized(const char* key)
{
    return Localization::localizedString(QString::fromUtf8(key));
}
