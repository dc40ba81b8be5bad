/*
 * Gives each icon of the folder list the name of the bundle image that draws it, and sorts icons
 * into those that show a thumbnail (PDFs and pictures) and those whose thumbnail the list makes
 * itself (pictures only).
 */
#include "DirectoryIcons.h"

QString DirectoryIcons::imageName(Icon icon)
{
    // The switch names every enumerator. The return after it is reached only for a value outside
    // the enumeration, such as one cast from an integer, and falls back to the blank image.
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
    // True for Pdf, Jpg and Png. Tif and every other icon keep their plain image.
    return icon == Icon::Pdf || isPicture(icon);
}

bool DirectoryIcons::isPicture(Icon icon)
{
    // Only the two picture icons count; Pdf takes a thumbnail but is not a picture here.
    return icon == Icon::Jpg || icon == Icon::Png;
}
