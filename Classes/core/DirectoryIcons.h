#pragma once

#include <QString>

// The icons of the rows of the folder list; DocumentKinds chooses a row's.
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

    // The image of the application's bundle that shows the icon.
    static QString imageName(Icon icon);
    // PDFs and pictures show a thumbnail in place of their icon when one is
    // found or made.
    static bool takesThumbnail(Icon icon);
    // Only pictures get a thumbnail made by the list.
    static bool isPicture(Icon icon);
};
