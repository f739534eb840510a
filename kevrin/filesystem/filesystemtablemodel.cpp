/*
 * Holds one netdisk folder's entries as table rows. A change of folder goes through requestListing
 * to a fresh http helper; the answer lands in slotCdReply, and takeListingSlice turns it into
 * items slice by slice, then swaps them in under one model reset. Items belong to m_items, or to
 * m_incomingItems until the swap; m_shown, m_itemsSorted and m_incomingSorted hold the same
 * pointers and delete nothing. Rows are read from m_shown, which a filter narrows and sortItems
 * reorders. File states from the notifier are written onto the items, and queued as well while an
 * answer is being taken.
 */
#include "kevrin/filesystem/filesystemtablemodel.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/filesystem/notifier/filesystemnotifier.h"
#include "kevrin/http/filesystem/filesystemhttphelper.h"
#include "kevrin/http/responseerror.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFontMetrics>
#include <QHash>
#include <QIcon>
#include <QPixmap>

#include <algorithm>
#include <vector>

namespace VX {

namespace {

// Part of the shown name only: it counts when the width is measured, while NameRole gives the name
// without it.
const QString kNamePrefix = QStringLiteral("     ");

// DisplayRole and NameElidedRole both measure with this font; with two different ones, a name
// could be cut without being reported as cut.
QFont nameFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(12);
    return font;
}

QString iconResource(int type, bool publicEntry)
{
    switch (type) {
    case FileTypeDir:
        return publicEntry ? QStringLiteral(":/Image/Content/Filesystem/icon_shared.png")
                           : QStringLiteral(":/Image/Content/Filesystem/icon_icloud_folder.png");
    case FileTypeWord:
        return QStringLiteral(":/Image/Content/Filesystem/icon_icloud_word.png");
    case FileTypePdf:
        return QStringLiteral(":/Image/Content/Filesystem/icon_icloud_pdf.png");
    case FileTypePpt:
        return QStringLiteral(":/Image/Content/Filesystem/icon_icloud_ppt.png");
    case FileTypeVideo:
        return QStringLiteral(":/Image/Content/Filesystem/icon_icloud_video.png");
    case FileTypeAudio:
        return QStringLiteral(":/Image/Content/Filesystem/icon_icloud_music.png");
    case FileTypePicture:
        return QStringLiteral(":/Image/Content/Filesystem/icon_icloud_photo.png");
    case FileTypeHtml:
        return QStringLiteral(":/Image/Content/Filesystem/icon_icloud_html.png");
    case FileTypeBs:
        return QStringLiteral(":/Image/Content/Filesystem/icon_icloud_bs.png");
    default:
        return QStringLiteral(":/Image/Content/Filesystem/icon_icloud_unknownfile.png");
    }
}

// Scaled once per picture: every row of a type shows the same icon.
QIcon typeIcon(const FileItem& item)
{
    // Shared by all models and keyed by picture, so a public folder and a plain one get separate
    // icons although their type is the same.
    static QHash<QString, QIcon> cache;
    const QString resource = iconResource(item.type, item.publicEntry);
    auto it = cache.constFind(resource);
    if (it == cache.constEnd()) {
        const QPixmap picture = QPixmap(resource).scaled(FileSystemTableModel::kIconSize,
                                                         FileSystemTableModel::kIconSize,
                                                         Qt::IgnoreAspectRatio, Qt::FastTransformation);
        it = cache.insert(resource, QIcon(picture));
    }
    return *it;
}

QString localeText(const char* key) { return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key)); }

} // namespace

FileSystemTableModel::FileSystemTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    m_notifier = new FileSystemNotifier(this);
    connect(m_notifier, &FileSystemNotifier::fileStatusUpdated, this, &FileSystemTableModel::slotFileStatusUpdated);
    m_sliceTimer.setSingleShot(true);
    // An interval of 0 fires on the next pass of the event loop, so input and painting get their
    // turn between two slices of a long listing.
    m_sliceTimer.setInterval(0);
    connect(&m_sliceTimer, &QTimer::timeout, this, &FileSystemTableModel::takeListingSlice);
}

FileSystemTableModel::~FileSystemTableModel()
{
    // Entries still being taken are not yet in m_items, so both sets have to be freed, and no
    // entry is in both.
    dropIncoming();
    qDeleteAll(m_items);
}

QModelIndex FileSystemTableModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= m_shown.size() || column < 0 || column >= kColumnCount)
        return QModelIndex();
    return createIndex(row, column, m_shown.at(row));
}

QModelIndex FileSystemTableModel::parent(const QModelIndex&) const { return QModelIndex(); }

int FileSystemTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_shown.size(); }

int FileSystemTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QString FileSystemTableModel::shownName(const FileItem& item) const { return kNamePrefix + item.name; }

QVariant FileSystemTableModel::foreground(const FileItem& item, int column) const
{
    // Comes before the column colours, so such a file is grey in all columns, whatever its status.
    if (!item.isDir() && !item.isCoursewareType())
        return QColor(198, 202, 207);
    switch (column) {
    case 1:
        return QColor(46, 61, 75);
    case 2:
        // transStatus is looked at before uploadStatus: with transStatus 3 and uploadStatus 1 the
        // text is red, not blue.
        if (item.transStatus == 1)
            return QColor(26, 165, 255);
        if (item.transStatus == 3)
            return QColor(255, 79, 79);
        if (item.uploadStatus == 1)
            return QColor(26, 165, 255);
        return QVariant();
    case 4:
    case 5:
        return QColor(127, 137, 154);
    default:
        return QVariant();
    }
}

QVariant FileSystemTableModel::data(const QModelIndex& index, int role) const
{
    // An index kept from a longer listing may point past the end of the present one, hence the
    // check against the current row count.
    if (!index.isValid() || index.row() >= m_shown.size() || index.column() >= kColumnCount)
        return QVariant();
    const FileItem& item = *m_shown.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case 1:
            // Cutting in the middle keeps the end of the name, and so the file's extension, in
            // sight.
            return QFontMetrics(nameFont()).elidedText(shownName(item), Qt::ElideMiddle, m_nameElideWidth);
        case 2:
            return item.statusText();
        case 4:
            return item.sizeText;
        case 5:
            return item.createTimeText;
        default:
            return QVariant();
        }
    case Qt::DecorationRole:
        return column == 1 ? QVariant(typeIcon(item)) : QVariant();
    case Qt::BackgroundRole:
        if (index.row() == hoverRow || item.checkState)
            return QBrush(QColor(238, 244, 252));
        return QVariant();
    case Qt::ForegroundRole:
        return foreground(item, column);
    case Qt::ToolTipRole:
        // Web pages are greyed here: they come into a class through its extension resources.
        if (column == 1 && item.type == FileTypeHtml)
            return localeText("IDS_WEB_PAGE_IN_EXTENSIONS");
        return QVariant();
    // The answer depends on the column: the check state in column 0, but whether the entry is a
    // folder in column 1.
    case CheckRole:
        if (column == 0)
            return item.checkState;
        if (column == 1)
            return item.isDir();
        return QVariant();
    case NameElidedRole:
        if (column != 1)
            return QVariant();
        // Measures the same text as DisplayRole, prefix included. With an elide width of 200, a
        // text 201 px wide gives true and one of exactly 200 gives false.
        return QFontMetrics(nameFont()).horizontalAdvance(shownName(item)) > m_nameElideWidth;
    case TransStatusRole:
        return quint32(item.transStatus);
    case UploadStatusRole:
        return quint32(item.uploadStatus);
    case TransResultCodeRole:
        return item.transResultCode;
    case PublicRole:
        return item.publicEntry;
    case IconRole:
        return typeIcon(item);
    case NameRole:
        return item.name;
    case DropTargetRole:
        return item.isDir() && !item.publicEntry;
    default:
        return QVariant();
    }
}

// Covers the whole row, since a changed check state alters the background of every cell in it.
void FileSystemTableModel::emitRowChanged(int row) { emit dataChanged(index(row, 0), index(row, kColumnCount - 1)); }

bool FileSystemTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= m_shown.size() || index.column() >= kColumnCount)
        return false;
    FileItem& item = *m_shown.at(index.row());
    switch (role) {
    case CheckRole:
        // An unchanged value sends no signal, so checking all rows again repaints nothing.
        if (value.toBool() == item.checkState)
            return true;
        item.checkState = value.toBool();
        emitRowChanged(index.row());
        return true;
    case TransStatusRole:
    case UploadStatusRole:
        if (index.column() != 2)
            return true;
        (role == TransStatusRole ? item.transStatus : item.uploadStatus) = value.toInt();
        emitRowChanged(index.row());
        return true;
    default:
        return true;
    }
}

QVariant FileSystemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section >= 0 && section < kColumnCount) {
        if (role == Qt::DisplayRole) {
            switch (section) {
            case 1:
                return localeText("IDS_FILE_NAME");
            case 4:
                return localeText("IDS_SIZE");
            case 5:
                return localeText("IDS_CREATE_TIME");
            default:
                // An empty text keeps columns 0, 2 and 3 blank; the base class would put the
                // section's number there.
                return QString();
            }
        }
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Sends the request and leaves the rows alone. An older answer still being taken in slices carries
// on until the new one arrives in slotCdReply.
void FileSystemTableModel::requestListing(const QString& path, bool isPublic)
{
    emit beginCdDir();
    // Only the newest request counts: the helper of an older one goes, and its answer with it.
    if (m_api) {
        // deleteLater acts only once control is back in the event loop, so without the disconnect
        // the old helper could still deliver its answer before it goes.
        m_api->disconnect(this);
        m_api->deleteLater();
    }
    m_api = new FileSystemHttpHelper(this);
    connect(m_api, &FileSystemHttpHelper::cdReply, this, &FileSystemTableModel::slotCdReply);
    connect(m_api, &FileSystemHttpHelper::cdNetError, this, &FileSystemTableModel::slotCDNetError);
    m_api->cdPc(path, isPublic);
}

bool FileSystemTableModel::cdDir(const QString& path, bool isPublic)
{
    if (path.isEmpty())
        return false;
    // The root is asked for as not public, whatever the caller passes.
    requestListing(path, path == QLatin1String("/") ? false : isPublic);
    return true;
}

void FileSystemTableModel::cdRoot() { cdDir(QStringLiteral("/"), false); }

// The pending request and the half-taken answer go first; either could otherwise fill the table
// again after it was emptied.
void FileSystemTableModel::reset()
{
    if (m_api) {
        m_api->disconnect(this);
        m_api->deleteLater();
        m_api = nullptr;
    }
    dropIncoming();
    beginResetModel();
    clearListing();
    currentPath.clear();
    currentPublic = false;
    hoverRow = -1;
    m_filter.clear();
    endResetModel();
    m_notifier->setNotifiedPath(QString());
    emit filterChanged(QString());
}

bool FileSystemTableModel::openItem(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= m_shown.size())
        return false;
    const FileItem& item = *m_shown.at(index.row());
    if (!item.isDir() || item.path.isEmpty())
        return false;
    requestListing(item.path, item.publicEntry);
    return true;
}

// The entry stays the model's and is deleted with its listing, so callers must not keep the
// pointer past a reset.
FileItem* FileSystemTableModel::itemAt(int row) const
{
    return row >= 0 && row < m_shown.size() ? m_shown.at(row) : nullptr;
}

void FileSystemTableModel::setFilterText(const QString& text)
{
    m_filter = text;
    beginResetModel();
    m_shown.clear();
    if (!text.isEmpty()) {
        for (FileItem* item : qAsConst(m_items)) {
            // Upper and lower case count: "Rep" finds "Report.pdf" but not "report.pdf".
            if (item->name.contains(text, Qt::CaseSensitive))
                m_shown.append(item);
        }
        if (m_shown.isEmpty())
            emit filterResultEmpty();
    } else {
        m_shown = m_items;
    }
    endResetModel();
    emit filterChanged(text);
}

// Counts shown rows only: an entry that was checked and then filtered out keeps its check but is
// not counted here, nor returned by checkedItems.
int FileSystemTableModel::checkedCount() const
{
    return int(std::count_if(m_shown.cbegin(), m_shown.cend(), [](const FileItem* item) { return item->checkState; }));
}

// Appends to the list without clearing it first.
void FileSystemTableModel::checkedItems(QVector<FileItem*>& out) const
{
    for (FileItem* item : m_shown) {
        if (item->checkState)
            out.append(item);
    }
}

// Public entries are passed over, as in checkableCount, so after checking all, checkedCount equals
// checkableCount unless a public entry was already checked.
void FileSystemTableModel::setAllChecked(bool checked)
{
    for (int row = 0; row < m_shown.size(); ++row) {
        if (!data(index(row, 0), PublicRole).toBool())
            setData(index(row, 0), checked, CheckRole);
    }
}

int FileSystemTableModel::checkableCount() const
{
    return int(std::count_if(m_shown.cbegin(), m_shown.cend(), [](const FileItem* item) { return !item->publicEntry; }));
}

namespace {

// FileItem::lessThan with the time texts read once: "yyyy/MM/dd hh:mm" texts compare as the
// number their digits make. Anything else falls back to comparing the items themselves.
struct SortEntry {
    FileItem* item;
    qint64 time; // -1: no "yyyy/MM/dd hh:mm" text
};

// Reads the digits as one number and skips the separators: "2023/04/05 06:07" becomes
// 202304050607. Years come first and minutes last, so a greater number is a later time. The 12
// digits fit easily in a qint64. A text of another length, or with another character in any place,
// gives -1.
qint64 timeKey(const QString& text)
{
    static const char shape[] = "dddd/dd/dd dd:dd";
    if (text.size() != 16)
        return -1;
    qint64 key = 0;
    for (int i = 0; i < 16; ++i) {
        const ushort c = text.at(i).unicode();
        if (shape[i] == 'd') {
            if (c < '0' || c > '9')
                return -1;
            key = key * 10 + (c - '0');
        } else if (c != ushort(shape[i])) {
            return -1;
        }
    }
    return key;
}

// Folders come before files, public folders before other folders, then newer before older, and
// equal times go by name: 202304050608 precedes 202304050607. This has to agree with
// FileItem::lessThan, because one listing may hold both kinds of time text and std::sort needs a
// single consistent order.
bool entryLess(const SortEntry& a, const SortEntry& b)
{
    const FileItem& x = *a.item;
    const FileItem& y = *b.item;
    if (a.time < 0 || b.time < 0)
        return x.lessThan(y);
    if (x.isDir() != y.isDir())
        return x.isDir();
    if (x.isDir() && x.publicEntry != y.publicEntry)
        return x.publicEntry;
    // Both texts have the shape, so both are dated.
    if (a.time == b.time)
        return x.name < y.name;
    return a.time > b.time;
}

// Parses both texts at each comparison, which the small slices of takeListingSlice can bear;
// sortItems uses sortEntries to parse each text once.
bool itemLess(FileItem* a, FileItem* b)
{
    return entryLess({a, timeKey(a->createTimeText)}, {b, timeKey(b->createTimeText)});
}

std::vector<SortEntry> sortEntries(const QList<FileItem*>& items)
{
    std::vector<SortEntry> entries;
    entries.reserve(size_t(items.size()));
    for (FileItem* item : items)
        entries.push_back({item, timeKey(item->createTimeText)});
    return entries;
}

} // namespace

void FileSystemTableModel::sortItems()
{
    std::vector<SortEntry> entries;
    // The whole listing in the order worked out while it was taken, unless an entry changed
    // since.
    if (!m_itemsSorted.isEmpty() && m_shown == m_items) {
        entries = sortEntries(m_itemsSorted);
        // updateItem may have changed a name or time without moving the entry in m_itemsSorted.
        // The test takes one pass, far less than a sort, and a failure falls through to the full
        // sort below.
        if (!std::is_sorted(entries.begin(), entries.end(), entryLess))
            entries.clear();
    }
    if (entries.empty()) {
        entries = sortEntries(m_shown);
        std::sort(entries.begin(), entries.end(), entryLess);
    }
    // There is one entry for each shown row on both ways, as m_itemsSorted holds the same items as
    // m_items.
    for (int i = 0; i < m_shown.size(); ++i)
        m_shown[i] = entries[size_t(i)].item;
}

// The entry is overwritten in place and keeps its address, so the pointers in m_shown and
// m_itemsSorted stay good. A path not in the listing changes nothing.
void FileSystemTableModel::updateItem(const FileItem& item)
{
    beginResetModel();
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [&item](const FileItem* entry) { return entry->path == item.path; });
    if (it != m_items.end())
        (*it)->assign(item);
    endResetModel();
}

// Callers must be between beginResetModel and endResetModel, because the items behind the rows are
// deleted here.
void FileSystemTableModel::clearListing()
{
    m_shown.clear();
    m_itemsSorted.clear();
    qDeleteAll(m_items);
    m_items.clear();
}

// Deletes only entries not yet handed over: takeListingSlice empties m_incomingItems before it
// passes them to m_items.
void FileSystemTableModel::dropIncoming()
{
    m_sliceTimer.stop();
    qDeleteAll(m_incomingItems);
    m_incomingItems.clear();
    m_incomingSorted.clear();
    m_incoming.reset();
    m_incomingNext = 0;
    m_incomingStates.clear();
}

void FileSystemTableModel::slotCdReply(QSharedPointer<FSCDResponse> resp)
{
    if (!resp)
        return;
    // Whatever is left of an older answer is out of date now.
    dropIncoming();
    // A refusal leaves the present rows in place, unlike a network error, which empties the table
    // in slotCDNetError.
    if (resp->code != 0) {
        emit netError();
        handleResponseError(resp->code, nullptr, QString());
        return;
    }
    m_incoming = resp;
    m_incomingItems.reserve(resp->dirs.size() + resp->files.size());
    // The first slice is taken at once, so a listing that fits into one slice is shown without
    // waiting for the timer.
    takeListingSlice();
}

// Makes the next slice of entries and merges it, sorted, into the order of the ones made
// before, so the sort the table view asks for after the reset has nothing left to do. The
// table changes in one reset once all are made: the rows are never a mix of two listings.
void FileSystemTableModel::takeListingSlice()
{
    if (!m_incoming)
        return;
    const FSCDResponse& resp = *m_incoming;
    const int dirCount = resp.dirs.size();
    const int total = dirCount + resp.files.size();
    // With 250 entries and, say, 100 rows per turn, the slices end at 100, 200 and 250.
    const int end = qMin(total, m_incomingNext + m_rowsPerTurn);
    const int sorted = m_incomingItems.size();
    for (; m_incomingNext < end; ++m_incomingNext) {
        // Folders and files are numbered in one run, folders first: with 3 folders, number 5 is
        // the file at 2.
        m_incomingItems.append(m_incomingNext < dirCount
                                   ? FileItem::fromDirResponse(resp.dirs.at(m_incomingNext))
                                   : FileItem::fromFileResponse(resp.files.at(m_incomingNext - dirCount)));
    }
    m_incomingSorted.append(m_incomingItems.mid(sorted));
    // The first "sorted" pointers are in order from earlier slices, so only the new tail is sorted
    // and then merged in. With 100 in order and 100 new, the merge joins 0 to 99 with 100 to 199.
    std::sort(m_incomingSorted.begin() + sorted, m_incomingSorted.end(), itemLess);
    std::inplace_merge(m_incomingSorted.begin(), m_incomingSorted.begin() + sorted, m_incomingSorted.end(), itemLess);
    if (m_incomingNext < total) {
        m_sliceTimer.start();
        return;
    }
    // The incoming state is moved out and cleared before any signal goes out: a slot that ends in
    // dropIncoming would otherwise delete entries the table now owns. The local pointer keeps the
    // answer alive, as its fields are still read below.
    const QSharedPointer<FSCDResponse> done = m_incoming;
    const QList<FileItem*> items = m_incomingItems;
    const QList<FileItem*> order = m_incomingSorted;
    m_incomingItems.clear();
    m_incomingSorted.clear();
    m_incoming.reset();
    m_incomingNext = 0;

    beginResetModel();
    clearListing();
    // An answer without a folder replaces the rows but keeps the current path and the notifier's
    // path.
    if (!done->cd_dir.isEmpty()) {
        currentPath = done->cd_dir;
        currentPublic = done->is_public;
        m_notifier->setNotifiedPath(currentPath);
    }
    m_items = items;
    m_itemsSorted = order;
    m_shown = m_items;
    const QVector<FileStatusInfo> states = m_incomingStates;
    m_incomingStates.clear();
    // Applied in the order they arrived, so the latest state of a file wins. The reset under way
    // already covers the change, so no dataChanged is needed.
    for (const FileStatusInfo& info : states)
        applyState(info);
    endResetModel();
    emit pathChanged(currentPath, done->is_public);
}

void FileSystemTableModel::slotCDNetError(int code, QString msg)
{
    Q_UNUSED(code);
    Q_UNUSED(msg);
    // Stops the slices as well, or an older answer could fill the table again after it was
    // emptied.
    dropIncoming();
    beginResetModel();
    clearListing();
    endResetModel();
    emit netError();
}

// Searches m_items and not m_shown, so a row hidden by the filter is up to date when it shows
// again. Sends no signal itself: the caller has to announce the change.
bool FileSystemTableModel::applyState(const FileStatusInfo& info)
{
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [&info](const FileItem* entry) { return entry->path == info.filePath; });
    if (it == m_items.end())
        return false;
    (*it)->transStatus = info.transStatus;
    (*it)->uploadStatus = info.uploadStatus;
    (*it)->transResultCode = info.transResultCode;
    return true;
}

void FileSystemTableModel::slotFileStatusUpdated(FileStatusInfo info)
{
    // The answer being taken is older than this state: it goes on top once it is in.
    if (m_incoming)
        m_incomingStates.append(info);
    // False means the file is not in the folder shown, so there is nothing to repaint.
    if (!applyState(info))
        return;
    // applyState does not tell which row changed, so all shown rows are announced; with none shown
    // there would be no valid index to send.
    if (!m_shown.isEmpty())
        emit dataChanged(index(0, 0), index(m_shown.size() - 1, kColumnCount - 1));
    VXLOG_INFO("update file status suc!");
}

} // namespace VX
