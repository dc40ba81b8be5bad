#pragma once

#include <QString>
#include <QUrl>

// One item of a folder listing.
class File
{
public:
    File() = default;
    explicit File(const QUrl& fileUrl, bool isDirectory = false);

    QUrl fileUrl() const { return m_fileUrl; }
    void setFileUrl(const QUrl& url) { m_fileUrl = url; }
    QString path() const { return m_fileUrl.toLocalFile(); }
    bool isDirectory() const { return m_isDirectory; }
    void setIsDirectory(bool value) { m_isDirectory = value; }
    bool isDownloaded() const { return m_isDownloaded; }
    void setIsDownloaded(bool value) { m_isDownloaded = value; }
    bool isUploading() const { return m_isUploading; }
    void setIsUploading(bool value) { m_isUploading = value; }

    // The last path component: the name with its extension.
    QString localizedFilename() const;

    bool operator==(const File& other) const { return m_fileUrl == other.m_fileUrl; }
    // Plain, case-sensitive order of the names ("B.txt" before "a.txt").
    bool operator<(const File& other) const;

private:
    QUrl m_fileUrl;
    bool m_isDirectory = false;
    bool m_isDownloaded = true;
    bool m_isUploading = false;
};
