#include "File.h"

File::File(const QUrl& fileUrl, bool isDirectory)
    : m_fileUrl(fileUrl)
    , m_isDirectory(isDirectory)
{
}

QString File::localizedFilename() const
{
    return m_fileUrl.fileName();
}

bool File::operator<(const File& other) const
{
    return QString::compare(localizedFilename(), other.localizedFilename(), Qt::CaseSensitive) < 0;
}
