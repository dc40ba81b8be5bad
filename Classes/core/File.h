#pragma once

#include <QString>
#include <QUrl>

// One item of a folder listing.
class File
{
public:
    File() = default;
    explicit File(const QUrl& fileUrl, bool isDirectory = false);
    explicit File(const QString& path, bool isDirectory = false);

    QUrl fileUrl() const { return QUrl::fromLocalFile(m_path); }
    QString path() const { return m_path; }
    bool isDirectory() const { return m_isDirectory; }
    void setIsDirectory(bool value) { m_isDirectory = value; }
    bool isDownloaded() const { return m_isDownloaded; }
    void setIsDownloaded(bool value) { m_isDownloaded = value; }
    bool isUploading() const { return m_isUploading; }
    void setIsUploading(bool value) { m_isUploading = value; }

    // The last path component: the name with its extension.
    QString localizedFilename() const { return m_path.mid(m_nameStart); }
    // The same without a copy, valid while this item and its path are.
    QStringView filenameView() const { return QStringView(m_path).mid(m_nameStart); }

    bool operator==(const File& other) const { return m_path == other.m_path; }
    // Plain, case-sensitive order of the names ("B.txt" before "a.txt").
    bool operator<(const File& other) const;

private:
    void setPath(const QString& path);

    QString m_path; // a local file path; the URL is made on demand
    qsizetype m_nameStart = 0; // where the last component begins in m_path
    bool m_isDirectory = false;
    bool m_isDownloaded = true;
    bool m_isUploading = false;
};

// Its members move by their bytes, so large listings grow without copying.
Q_DECLARE_TYPEINFO(File, Q_RELOCATABLE_TYPE);
