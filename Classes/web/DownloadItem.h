#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

// The record of one browser download: where it comes from, its name in the
// Downloads folder, how far it got, why it failed and how to resume it.
// Records are told apart by their source address alone.
class DownloadItem
{
public:
    enum Status { New = 0, Running = 1, Paused = 2, Finished = 3, Failed = 4 };

    DownloadItem() = default;
    // Names the record after its address (see filenameForSourceUrlString).
    explicit DownloadItem(const QString& sourceUrlString);
    // The proposed name, made free in the Downloads folder (created when missing).
    DownloadItem(const QString& sourceUrlString, const QString& fileName);

    // The name a download of `sourceUrlString` gets: "Video.mp4" for an
    // extension starting with "mp4"; else the address's last component,
    // percent-decoded (when that is valid UTF-8) and made a safe single name;
    // else "Video.mp4" for a video watch page and "WebPage.htm" otherwise.
    static QString filenameForSourceUrlString(const QString& sourceUrlString);
    // `name` made safe as one file name: "/", "\", NUL and control characters
    // become "_", so does a leading "."; at most 255 UTF-8 bytes, extension
    // kept. "" for "", "." and "..".
    static QString safeFilename(const QString& name);
    // The first free name for `name` in `folder` ("Video.mp4", "Video 1.mp4", ...).
    static QString uniqueFilenameInFolder(const QString& folder, const QString& name);

    QString filename() const { return m_filename; }
    void setFilename(const QString& v) { m_filename = v; }
    QString sourceUrlString() const { return m_sourceUrlString; }
    void setSourceUrlString(const QString& v) { m_sourceUrlString = v; }
    QString destinationUrlString() const { return m_destinationUrlString; }
    void setDestinationUrlString(const QString& v) { m_destinationUrlString = v; }
    int downloadItemStatus() const { return m_status; }
    void setDownloadItemStatus(int v) { m_status = v; }
    qint64 bytesDownloaded() const { return m_bytesDownloaded; }
    void setBytesDownloaded(qint64 v) { m_bytesDownloaded = v; }
    qint64 bytesTotal() const { return m_bytesTotal; }
    void setBytesTotal(qint64 v) { m_bytesTotal = v; }
    QByteArray resumeData() const { return m_resumeData; }
    void setResumeData(const QByteArray& v) { m_resumeData = v; }
    QString errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const QString& v) { m_errorMessage = v; }
    // The download failed for want of disk space: it waits for the user
    // (resume once there is room, or remove it and its partial file).
    bool failedForSpace() const { return m_failedForSpace; }
    void setFailedForSpace(bool v) { m_failedForSpace = v; }

    bool operator==(const DownloadItem& other) const { return m_sourceUrlString == other.m_sourceUrlString; }

    // The fields under their archive keys ("filename", "sourceUrlString", ...).
    QVariantMap encode() const;
    static std::optional<DownloadItem> decode(const QVariantMap& record);
    // A list as stored in the settings; decoding answers nullopt for data
    // that is not such a list.
    static QByteArray encodeList(const QList<DownloadItem>& items);
    static std::optional<QList<DownloadItem>> decodeList(const QByteArray& data);

private:
    QString m_filename;
    QString m_sourceUrlString;
    QString m_destinationUrlString;
    int m_status = New;
    qint64 m_bytesDownloaded = 0;
    qint64 m_bytesTotal = 0;
    QByteArray m_resumeData;
    QString m_errorMessage;
    bool m_failedForSpace = false;
};
