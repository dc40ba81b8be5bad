// Puts arbitrary texts through the guards of what reaches Samba's
// configuration. The first byte picks the text: a share name, a share path
// (below a real folder tree whose folders have awkward names), a comment or
// a workgroup. The oracles: a share path accepted is an existing folder that
// Samba reads back exactly as written, with none of "[]%" nor a control
// character; no text accepted changes the configuration's structure (starts
// a section, continues onto the next line or expands as a variable).
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "smb/SmbNames.h"

using platform::SmbNames;

namespace {

// Folders with the names Samba reads differently from how they are written.
struct AwkwardFolders
{
    AwkwardFolders()
    {
        for (const char* name :
            {"plain", "trail ", " lead", "back\\", "in\\side", "quote\"", "\"quoted\"", "pct%U", "[bracket]",
                "tab\t", "new\nline", "semi;colon", "hash#", "equals=", "nbsp\u00a0", "caf\u00e9"})
            QDir(folder.path()).mkpath(QString::fromUtf8(name));
    }

    QTemporaryDir folder;
};

bool isSambaBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool hasControl(const QString& text)
{
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

// A value of a "key = value" line as Samba reads it back: blanks at either
// end dropped, a closing double quote dropped; nullopt when the value changes
// the configuration's structure (a line break, or a "\" before the line's end
// that continues it onto the next line) or expands as a variable ("%").
std::optional<QString> readBack(const QString& value)
{
    if (value.contains(u'\n') || value.contains(u'\r') || value.contains(u'%'))
        return std::nullopt;
    qsizetype end = value.size();
    while (end > 0 && isSambaBlank(value.at(end - 1)))
        --end;
    if (end > 0 && value.at(end - 1) == u'\\')
        return std::nullopt;
    qsizetype start = 0;
    while (start < end && isSambaBlank(value.at(start)))
        ++start;
    QString read = value.mid(start, end - start);
    QString unquoted = read;
    if (unquoted.startsWith(u'"'))
        unquoted.remove(0, 1);
    if (unquoted.endsWith(u'"'))
        unquoted.chop(1);
    return unquoted.contains(u'"') ? read : unquoted;
}

void checkValue(const QString& text)
{
    if (!readBack(text))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const AwkwardFolders folders;
    if (size == 0 || size > 4096)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0:
        // Written as "[name]": no bracket, line break or variable in it.
        if (SmbNames::isValidShareName(text)
            && (text.contains(u'[') || text.contains(u']') || hasControl(text) || text.contains(u'%')))
            std::abort();
        break;
    case 1: {
        const QString path = folders.folder.path() + u'/' + text;
        if (!SmbNames::isValidSharePath(path))
            break;
        if (!QFileInfo(path).isDir() || hasControl(path) || path.contains(u'[') || path.contains(u']')
            || readBack(path) != path)
            std::abort();
        break;
    }
    case 2:
        if (SmbNames::isValidComment(text))
            checkValue(text);
        break;
    default:
        if (SmbNames::isValidWorkgroup(text))
            checkValue(text);
        break;
    }
    return 0;
}
