#pragma once

#include <QPixmap>
#include <QString>

// The small icon beside a file in the cloud services' file lists.
class FileIconManager
{
public:
    static QPixmap iconForFileExtension(const QString& extension);
    // The image name of that icon: "txtIcon" for exactly "txt", else "blankIcon".
    static QString iconNameForFileExtension(const QString& extension);
};
