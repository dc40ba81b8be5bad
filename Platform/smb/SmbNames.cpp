#include "SmbNames.h"

#include <QFileInfo>

namespace platform {

namespace {

bool hasConfigurationCharacters(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == u'[' || c == u']' || c == u'%'
            || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// Samba reads a value without its blanks at either end, a line ending in "\"
// as continued on the next, and drops a closing double quote: a path ending
// so would name another folder (a sibling, often).
bool endsAsSambaRereadsIt(const QString& path)
{
    return path.isEmpty() || path.back().isSpace() || path.back() == u'\\' || path.back() == u'"';
}

} // namespace

bool SmbNames::isValidShareName(const QString& name)
{
    static const QString forbidden = QStringLiteral("\"/\\[]:|<>+=;,*?%");
    if (name.trimmed().isEmpty() || name.size() > 80 || hasConfigurationCharacters(name))
        return false;
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return false;
    }
    return name.compare(QStringLiteral("global"), Qt::CaseInsensitive) != 0
        && name.compare(QStringLiteral("homes"), Qt::CaseInsensitive) != 0
        && name.compare(QStringLiteral("printers"), Qt::CaseInsensitive) != 0;
}

bool SmbNames::isValidSharePath(const QString& path)
{
    if (path.isEmpty() || !path.startsWith(u'/') || hasConfigurationCharacters(path)
        || endsAsSambaRereadsIt(path))
        return false;
    const QFileInfo info(path);
    return info.isDir();
}

bool SmbNames::isValidComment(const QString& comment)
{
    // A "\\" before the line's end, blanks or not, takes the next line into
    // the comment (the share's "guest ok", for one).
    qsizetype end = comment.size();
    while (end > 0 && comment.at(end - 1).isSpace())
        --end;
    return !hasConfigurationCharacters(comment) && (end == 0 || comment.at(end - 1) != u'\\');
}

bool SmbNames::isValidWorkgroup(const QString& workgroup)
{
    return workgroup.size() <= kMaxWorkgroupLength && isValidShareName(workgroup);
}

} // namespace platform
