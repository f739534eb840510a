#pragma once

#include "kevrin/filesystem/fileitem.h"
#include "kevrin/filesystem/notifier/filestatusinfo.h"
#include "kevrin/http/filesystem/filesystemrecords.h"

#include <QAbstractTableModel>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVector>

namespace VX {

class FileSystemHttpHelper;
class FileSystemNotifier;

// One cloud-drive folder listing as a table: one row per entry, seven columns, check boxes,
// a name filter and the status changes the service pushes. Only the answer of the newest
// listing request is applied. A large listing's entries are made a slice per event-loop turn
// and shown together once all are made; a newer answer drops the rest of an older one. GUI
// thread only.
class FileSystemTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum ItemRole {
        CheckRole = Qt::UserRole,
        NameElidedRole = Qt::UserRole + 1,
        TransStatusRole = Qt::UserRole + 2,
        UploadStatusRole = Qt::UserRole + 3,
        TransResultCodeRole = Qt::UserRole + 4,
        PublicRole = Qt::UserRole + 5,
        IconRole = Qt::UserRole + 200,
        NameRole = Qt::UserRole + 201,
        DropTargetRole = Qt::UserRole + 202,
    };

    static constexpr int kColumnCount = 7;
    static constexpr int kIconSize = 22;

    explicit FileSystemTableModel(QObject* parent = nullptr);
    ~FileSystemTableModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // False, and nothing sent, for an empty path; "/" is always asked for as not public.
    bool cdDir(const QString& path, bool isPublic);
    void cdRoot();
    // Forgets the listing, the folder and any answer still on its way: after a sign-out the
    // next account sees nothing of the last one's drive.
    void reset();
    // Opens the folder of a row; false for anything else.
    bool openItem(const QModelIndex& index);
    FileItem* itemAt(int row) const;
    bool isPublic() const { return currentPublic; }

    QString filterText() const { return m_filter; }
    // Case-sensitive substring of the name; empty shows the whole listing.
    void setFilterText(const QString& text);
    void setNameElideWidth(int width) { m_nameElideWidth = width; }

    int checkedCount() const;
    void checkedItems(QVector<FileItem*>& out) const;
    void setAllChecked(bool checked);
    int checkableCount() const;
    // The table view calls it right after every reset.
    void sortItems();
    // Refreshes the entry with the same path in place, keeping its check box and public flag.
    void updateItem(const FileItem& item);
    // Entries made per event-loop turn while a listing is taken.
    void setRowsPerTurn(int rows) { m_rowsPerTurn = qMax(1, rows); }
    // True while an answer's entries are still being made.
    bool isTakingListing() const { return !m_incoming.isNull(); }

    // Folder of the last good listing and whether it is the public one.
    QString currentPath;
    bool currentPublic = false;
    // Row under the pointer, written by the table view; -1 for none.
    int hoverRow = -1;

signals:
    void pathChanged(QString curPath, bool bPublic);
    void netError();
    void beginCdDir();
    void filterChanged(QString text);
    void filterResultEmpty();

public slots:
    void slotCdReply(QSharedPointer<VX::FSCDResponse> resp);
    void slotFileStatusUpdated(VX::FileStatusInfo info);
    void slotCDNetError(int code, QString msg);

private:
    void requestListing(const QString& path, bool isPublic);
    void clearListing();
    QString shownName(const FileItem& item) const;
    QVariant foreground(const FileItem& item, int column) const;
    void emitRowChanged(int row);
    void takeListingSlice();
    bool applyState(const FileStatusInfo& info);
    void dropIncoming();

    QList<FileItem*> m_items;
    QList<FileItem*> m_shown;
    // m_items in the order worked out while the listing was taken.
    QList<FileItem*> m_itemsSorted;
    QString m_filter;
    int m_nameElideWidth = 230;
    FileSystemHttpHelper* m_api = nullptr;
    FileSystemNotifier* m_notifier = nullptr;
    // The answer being taken, the entries made of it so far and the next one to make.
    QSharedPointer<FSCDResponse> m_incoming;
    QList<FileItem*> m_incomingItems;
    QList<FileItem*> m_incomingSorted;
    int m_incomingNext = 0;
    int m_rowsPerTurn = 1000;
    // Pushed states that came while it was taken, newer than the answer.
    QVector<FileStatusInfo> m_incomingStates;
    QTimer m_sliceTimer;
};

} // namespace VX
