/*
 * Serves a folder listing to a view. Each row is a File, shown with its name, a bold font for
 * folders, an icon or a thumbnail loaded in the background, and a cloud transfer animation.
 * Thumbnails are requested lazily from data() and cached by path. Each setItems() raises a
 * generation number and cancels the loader, so results for an older listing are ignored when they
 * arrive. updateItems() turns the difference between the old and new sorted lists into runs of
 * removals and insertions, so the view keeps its place.
 */
#include "DirectoryTableModel.h"

#include <algorithm>

#include <QFont>

#include "core/DocumentKinds.h"
#include "core/ThumbnailLoader.h"
#include "ui/Image.h"

DirectoryTableModel::DirectoryTableModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_loader(new ThumbnailLoader(this))
{
    connect(m_loader, &ThumbnailLoader::thumbnailLoaded, this, &DirectoryTableModel::thumbnailLoaded);
}

DirectoryTableModel::~DirectoryTableModel() = default;

void DirectoryTableModel::setItems(const QList<File>& items, bool reload)
{
    // The generation is raised before the loader is cancelled, so a result already on its way
    // still carries the old number and is dropped in thumbnailLoaded(). Every thumbnail is then
    // requested again.
    ++m_generation;
    m_loader->cancelAll();
    m_thumbnails.clear();
    // A change in row count needs a reset, because dataChanged cannot tell the view about added or
    // removed rows. With the same count, one dataChanged over all rows refreshes them in place.
    if (reload || items.size() != m_items.size()) {
        beginResetModel();
        m_items = items;
        endResetModel();
        return;
    }
    m_items = items;
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(int(m_items.size()) - 1));
}

namespace {

// Beyond this many runs of changed rows the view is reset instead: each run
// costs the view a pass over its rows.
constexpr int kMostChangedRuns = 64;

// The listing's order: folders first, then by plain name.
bool listedBefore(const File& a, const File& b)
{
    if (a.isDirectory() != b.isDirectory())
        return a.isDirectory();
    return a.filenameView().compare(b.filenameView(), Qt::CaseSensitive) < 0;
}

bool sameItem(const File& a, const File& b)
{
    return a.isDirectory() == b.isDirectory() && a.filenameView() == b.filenameView();
}

// Walks the old and the new rows in step: `kept(row, from)` for a row in
// both, `removed(row, count)` and `inserted(row, from, count)` for each run,
// `row` counting in the list as changed so far.
template <typename Kept, typename Removed, typename Inserted>
void walkChanges(
    const QList<File>& before, const QList<File>& after, Kept kept, Removed removed, Inserted inserted)
{
    qsizetype row = 0; // in the list as changed so far
    qsizetype old = 0; // in `before`
    qsizetype next = 0; // in `after`
    // Both lists are sorted by listedBefore(), so one merge pass finds the difference. For
    // example, before [a, c, d] and after [a, b, d] give kept(0,0), inserted(1,1,1) for b,
    // removed(2,1) for c, then kept(2,2).
    while (old < before.size() || next < after.size()) {
        if (old < before.size() && next < after.size() && sameItem(before.at(old), after.at(next))) {
            kept(row++, next++);
            ++old;
        } else if (next >= after.size()
            || (old < before.size() && listedBefore(before.at(old), after.at(next)))) {
            // A removal run grows while old rows sort before the next new row, or while no new
            // rows are left. row does not advance, since the removed rows leave the list.
            qsizetype end = old + 1;
            while (
                end < before.size() && (next >= after.size() || listedBefore(before.at(end), after.at(next))))
                ++end;
            removed(row, end - old);
            old = end;
        } else {
            qsizetype end = next + 1;
            while (
                end < after.size() && (old >= before.size() || listedBefore(after.at(end), before.at(old))))
                ++end;
            inserted(row, next, end - next);
            // row moves past the inserted rows, because they are now part of the changed list.
            row += end - next;
            next = end;
        }
    }
}

} // namespace

void DirectoryTableModel::updateItems(const QList<File>& items)
{
    // This first pass only counts runs, without touching the model, to choose between a reset and
    // per-run signals. For example, 65 runs reset the view.
    int runs = 0;
    walkChanges(
        m_items, items, [](qsizetype, qsizetype) {}, [&runs](qsizetype, qsizetype) { ++runs; },
        [&runs](qsizetype, qsizetype, qsizetype) { ++runs; });
    if (runs > kMostChangedRuns) {
        setItems(items);
        return;
    }
    // A copy of the old rows drives the walk, because the callbacks edit m_items as it goes. The
    // row numbers they receive already match that edited list.
    const QList<File> before = m_items;
    // Kept rows take the new File value. Their thumbnails stay, because the cache is keyed by path
    // and is not cleared on this path.
    walkChanges(
        before, items, [this, &items](qsizetype row, qsizetype from) { m_items[row] = items.at(from); },
        [this](qsizetype row, qsizetype count) {
            beginRemoveRows(QModelIndex(), int(row), int(row + count - 1));
            m_items.remove(row, count);
            endRemoveRows();
        },
        [this, &items](qsizetype row, qsizetype from, qsizetype count) {
            beginInsertRows(QModelIndex(), int(row), int(row + count - 1));
            // Default Files are inserted first and then overwritten, so the whole run goes in with
            // one insertion between beginInsertRows and endInsertRows.
            m_items.insert(row, count, File());
            std::copy(items.cbegin() + from, items.cbegin() + from + count, m_items.begin() + row);
            endInsertRows();
        });
}

int DirectoryTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

Qt::ItemFlags DirectoryTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant DirectoryTableModel::data(const QModelIndex& index, int role) const
{
    // A row past the end (the list changed under the view) is an empty row.
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const File& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item.localizedFilename();
    case Qt::DecorationRole:
        return decoration(index.row());
    case Qt::FontRole: {
        QFont font;
        font.setBold(item.isDirectory());
        return font;
    }
    case IsDirectoryRole:
        return item.isDirectory();
    case IconNameRole:
        return DirectoryIcons::imageName(
            DocumentKinds::iconForItem(item.localizedFilename(), item.isDirectory()));
    case HasThumbnailRole: {
        const auto found = m_thumbnails.constFind(item.path());
        return found != m_thumbnails.constEnd() && found->state == Thumbnail::Loaded;
    }
    case AccessoryFramesRole: {
        if (!m_inICloud)
            return {};
        QString frames;
        if (!item.isDownloaded())
            frames = QStringLiteral("iCloudDownload");
        else if (item.isUploading())
            frames = QStringLiteral("iCloudUpload");
        else
            return {};
        QList<QPixmap> pixmaps;
        // Frames named with 1, 2 and so on after the base name are collected until the first
        // missing number. If there are none, the unnumbered image is the single frame.
        for (int i = 1;; ++i) {
            const QPixmap frame = platform::Image::named(QStringLiteral("%1%2").arg(frames).arg(i));
            if (frame.isNull())
                break;
            pixmaps.append(frame);
        }
        if (pixmaps.isEmpty())
            pixmaps.append(platform::Image::named(frames));
        return QVariant::fromValue(pixmaps);
    }
    default:
        return {};
    }
}

QVariant DirectoryTableModel::decoration(int row) const
{
    const File& item = m_items.at(row);
    const QString name = item.localizedFilename();
    const DirectoryIcons::Icon icon = DocumentKinds::iconForItem(name, item.isDirectory());
    const QPixmap placeholder = platform::Image::named(DirectoryIcons::imageName(icon));
    if (!DirectoryIcons::takesThumbnail(icon))
        return placeholder;

    // operator[] on the mutable cache adds a NotAsked entry on the first visit, which is how the
    // const data() path records state.
    ThumbnailState& thumbnail = m_thumbnails[item.path()];
    switch (thumbnail.state) {
    case Thumbnail::Loaded:
        return thumbnail.pixmap;
    case Thumbnail::Pending:
        return placeholder;
    case Thumbnail::NotAsked:
        break;
    }
    // The row is marked Pending before loading, so later paints do not request it again. A row not
    // yet downloaded stays Pending with its placeholder until a new generation clears the cache.
    thumbnail.state = Thumbnail::Pending;
    // Rows still in the cloud get their thumbnail once they are here.
    if (item.isDownloaded())
        m_loader->load(
            m_directoryPath, name, m_generation, m_thumbnailPixelSize, DirectoryIcons::isPicture(icon));
    return placeholder;
}

void DirectoryTableModel::thumbnailLoaded(const QString& picturePath, quint64 generation, const QImage& image)
{
    if (generation != m_generation)
        return;
    // The path is matched against the current rows. A result for a path no longer listed is
    // dropped without being cached.
    for (int row = 0; row < m_items.size(); ++row) {
        if (m_items.at(row).path() != picturePath)
            continue;
        ThumbnailState& thumbnail = m_thumbnails[picturePath];
        thumbnail.state = Thumbnail::Loaded;
        thumbnail.pixmap = QPixmap::fromImage(image);
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed, {Qt::DecorationRole, HasThumbnailRole});
        return;
    }
}
