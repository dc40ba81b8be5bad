#pragma once

#include <QString>

// The icon of a row of the folder list, chosen by the item's kind and the
// lower-cased extension of its name.
class DirectoryIcons
{
public:
    enum class Icon {
        Folder,
        Csv,
        Txt,
        Rtf,
        Pdf,
        Jpg,
        Png,
        Wav,
        Ppt,
        Xls,
        Doc,
        Mp3,
        Mov,
        Mpg,
        Mpeg,
        Zip,
        Rar,
        Tif,
        Html,
        Htm,
        Blank
    };

    DirectoryIcons() = delete;

    static Icon iconForItem(const QString& name, bool isDirectory);
    // The image of the application's bundle that shows the icon.
    static QString imageName(Icon icon);
    // PDFs and pictures show a thumbnail in place of their icon when one is
    // found or made.
    static bool takesThumbnail(Icon icon);
    // Only pictures get a thumbnail made by the list.
    static bool isPicture(Icon icon);
};
