#include "DirectoryIcons.h"

#include "foundation/Paths.h"

DirectoryIcons::Icon DirectoryIcons::iconForItem(const QString& name, bool isDirectory)
{
    if (isDirectory)
        return Icon::Folder;
    const QString extension = platform::Paths::pathExtension(name).toLower();
    struct Entry
    {
        const char* extensions[5];
        Icon icon;
    };
    // Tested in this order; the first match wins.
    static const Entry table[] = {
        {{"csv"}, Icon::Csv},
        {{"txt"}, Icon::Txt},
        {{"rtf", "rtfd", "rta"}, Icon::Rtf},
        {{"pdf"}, Icon::Pdf},
        {{"jpg", "jpeg", "png", "gif", "bmp"}, Icon::Png},
        {{"wav"}, Icon::Wav},
        {{"ppt", "pptx"}, Icon::Ppt},
        {{"xls", "xlsx"}, Icon::Xls},
        {{"doc", "docx"}, Icon::Doc},
        {{"mp3"}, Icon::Mp3},
        {{"mov"}, Icon::Mov},
        {{"mpg"}, Icon::Mpg},
        {{"mpeg"}, Icon::Mpeg},
        {{"zip"}, Icon::Zip},
        {{"rar"}, Icon::Rar},
        {{"tif"}, Icon::Tif},
        {{"html"}, Icon::Html},
        {{"htm"}, Icon::Htm},
    };
    for (const Entry& entry : table) {
        for (const char* candidate : entry.extensions) {
            if (!candidate || extension != QLatin1String(candidate))
                continue;
            // The ".jpg" test looks at the name as typed, not lower-cased.
            if (entry.icon == Icon::Png && name.size() >= 5 && name.endsWith(QLatin1String(".jpg")))
                return Icon::Jpg;
            return entry.icon;
        }
    }
    return Icon::Blank;
}

QString DirectoryIcons::imageName(Icon icon)
{
    switch (icon) {
    case Icon::Folder:
        return QStringLiteral("folderIconPro");
    case Icon::Csv:
        return QStringLiteral("csvIcon.png");
    case Icon::Txt:
        return QStringLiteral("txtIcon.png");
    case Icon::Rtf:
        return QStringLiteral("rtfIcon.png");
    case Icon::Pdf:
        return QStringLiteral("pdfIcon.png");
    case Icon::Jpg:
        return QStringLiteral("jpegIcon.png");
    case Icon::Png:
        return QStringLiteral("jpegIcon");
    case Icon::Wav:
        return QStringLiteral("wavIcon.png");
    case Icon::Ppt:
        return QStringLiteral("pptIcon.png");
    case Icon::Xls:
        return QStringLiteral("xlsIcon.png");
    case Icon::Doc:
        return QStringLiteral("docIcon.png");
    case Icon::Mp3:
        return QStringLiteral("radioIcon.png");
    case Icon::Mov:
        return QStringLiteral("videoIcon.png");
    case Icon::Mpg:
        return QStringLiteral("mpgIcon.png");
    case Icon::Mpeg:
        return QStringLiteral("mpegIcon.png");
    case Icon::Zip:
        return QStringLiteral("zipIcon.png");
    case Icon::Rar:
        return QStringLiteral("rarIcon.png");
    case Icon::Tif:
        return QStringLiteral("tifIcon.png");
    case Icon::Html:
        return QStringLiteral("htmlIcon.png");
    case Icon::Htm:
        return QStringLiteral("htmIcon.png");
    case Icon::Blank:
        return QStringLiteral("blankIcon.png");
    }
    return QStringLiteral("blankIcon.png");
}

bool DirectoryIcons::takesThumbnail(Icon icon)
{
    return icon == Icon::Pdf || isPicture(icon);
}

bool DirectoryIcons::isPicture(Icon icon)
{
    return icon == Icon::Jpg || icon == Icon::Png;
}
