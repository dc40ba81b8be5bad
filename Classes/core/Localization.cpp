/*
 * Looks up user-facing text in the table of the first user language that has a resource folder,
 * then in the English table, then returns the key. The shared instance loads both tables once,
 * from the resource root, on first use.
 */
#include "Localization.h"

#include <QDir>
#include <QLocale>

namespace {

// A marker meant to be absent from every table, so that a missing key is told apart from an empty
// translation.
const QString kNotFound = QStringLiteral("!#€NOTFOUND%&/");

// Language folder names: the code itself ("de", "pt_BR", "pt") and the
// English name ("German").
QStringList folderNamesFor(const QString& language)
{
    QStringList names;
    QString code = language;
    // Locale lists use hyphens and folders use underscores, so "pt-BR" is tried as "pt_BR", then
    // "pt", then the language's English name.
    code.replace(QLatin1Char('-'), QLatin1Char('_'));
    names << code;
    const QString base = code.section(QLatin1Char('_'), 0, 0);
    if (base != code)
        names << base;
    const QLocale locale(code);
    if (locale.language() != QLocale::C)
        names << QLocale::languageToString(locale.language());
    return names;
}

std::optional<platform::StringsTable> tableIn(const QString& root, const QString& folder)
{
    return platform::StringsTable::load(
        root + QLatin1Char('/') + folder + QStringLiteral(".lproj/Localizable.strings"));
}

} // namespace

Localization::Localization(const QString& resourceRoot, const QStringList& languages)
{
    m_fallback = tableIn(resourceRoot, QStringLiteral("English"));
    for (const QString& language : languages) {
        for (const QString& folder : folderNamesFor(language)) {
            if (QDir(resourceRoot + QLatin1Char('/') + folder + QStringLiteral(".lproj")).exists()) {
                m_main = tableIn(resourceRoot, folder);
                // The first existing folder ends the search, even if its strings file does not
                // load; the English table then answers every lookup.
                return;
            }
        }
    }
    // No folder for the user's languages: the development language's table.
    m_main = m_fallback;
}

Localization& Localization::shared()
{
    static Localization localization(QStringLiteral(":/Resources"), QLocale::system().uiLanguages());
    return localization;
}

QString Localization::localizedString(const QString& key)
{
    return shared().localizedStringForKey(key);
}

QString Localization::localizedStringForKey(const QString& key) const
{
    const QString text = m_main ? m_main->text(key).value_or(kNotFound) : kNotFound;
    if (text != kNotFound)
        return text;
    if (m_fallback) {
        if (const std::optional<QString> english = m_fallback->text(key))
            return *english;
    }
    return key;
}
