#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>

#include "core/DirectoryIcons.h"
#include "core/File.h"

class ThumbnailLoader;

// The rows of a folder browser: one per listed item, with its name, its icon
// or thumbnail, and in the cloud its transfer symbol. The rows are replaced
// whole; each replacement starts a new generation, and thumbnails asked for
// by an earlier generation are dropped.
class DirectoryTableModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IsDirectoryRole = Qt::UserRole + 1,
        AccessoryFramesRole, // QList<QPixmap>: the animated download or upload symbol
        IconNameRole, // the image name of the row's icon
        HasThumbnailRole, // a thumbnail replaced the icon
    };

    explicit DirectoryTableModel(QObject* parent = nullptr);
    ~DirectoryTableModel() override;

    void setDirectoryPath(const QString& path) { m_directoryPath = path; }
    QString directoryPath() const { return m_directoryPath; }
    void setInICloud(bool inICloud) { m_inICloud = inICloud; }
    // The size, in pixels, a made thumbnail is drawn at.
    void setThumbnailPixelSize(const QSize& size) { m_thumbnailPixelSize = size; }

    QList<File> items() const { return m_items; }
    // Replaces the rows. With `reload` false the view is not reset (the row
    // count must be unchanged), so ticked rows stay ticked.
    void setItems(const QList<File>& items, bool reload = true);
    // Replaces the rows by `items` as the rows taken out and put in, in a few
    // runs, so that the view keeps its place and redraws only what changed;
    // rows that stay keep their thumbnails. Changes scattered over many runs
    // replace the rows whole. Both lists are in the listing's order.
    void updateItems(const QList<File>& items);
    quint64 generation() const { return m_generation; }
    ThumbnailLoader& thumbnailLoader() { return *m_loader; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    enum class Thumbnail { NotAsked, Pending, Loaded };
    struct ThumbnailState
    {
        Thumbnail state = Thumbnail::NotAsked;
        QPixmap pixmap; // null: the companion held no image
    };

    QVariant decoration(int row) const;
    void thumbnailLoaded(const QString& picturePath, quint64 generation, const QImage& image);

    QString m_directoryPath;
    bool m_inICloud = false;
    QSize m_thumbnailPixelSize {124, 124};
    QList<File> m_items;
    quint64 m_generation = 0;
    ThumbnailLoader* m_loader;
    mutable QHash<QString, ThumbnailState> m_thumbnails; // by picture path
};
