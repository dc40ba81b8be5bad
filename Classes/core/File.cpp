/*
 * Stores a local path with its trailing slashes trimmed, plus the offset where its last component
 * starts, so names are read and compared without copies.
 */
#include "File.h"

File::File(const QUrl& fileUrl, bool isDirectory)
    : File(fileUrl.toLocalFile(), isDirectory)
{
}

File::File(const QString& path, bool isDirectory)
    : m_isDirectory(isDirectory)
{
    setPath(path);
}

void File::setPath(const QString& path)
{
    m_path = path;
    // A lone "/" is kept. "/a/b//" becomes "/a/b" with the name starting at 3, and a path without
    // a slash starts its name at 0.
    while (m_path.size() > 1 && m_path.endsWith(QLatin1Char('/')))
        m_path.chop(1);
    m_nameStart = m_path == QLatin1String("/") ? 0 : m_path.lastIndexOf(QLatin1Char('/')) + 1;
}

bool File::operator<(const File& other) const
{
    // Compared in place: sorting a large listing must not copy every name.
    return QStringView(m_path)
               .mid(m_nameStart)
               .compare(QStringView(other.m_path).mid(other.m_nameStart), Qt::CaseSensitive)
        < 0;
}
