/*
 * Presents the in-class gift items as a flat table of three columns and follows them as they
 * change. Items are held as a set of pointers the model doesn't delete; an item enters or leaves
 * the rows when its in-class state changes, and leaves for good when it is destroyed. Each change
 * of the set is wrapped in a model reset, which the view also uses as its cue to fetch avatars.
 * State changes only refresh the last column.
 */
#include "kevrin/classroomwindow/score/scoreusergifttablemodel.h"

#include "kevrin/camera/praise/praiserankingdownloadsequence.h"
#include "kevrin/classroomwindow/score/scoreusergiftinfoitem.h"
#include "kevrin/settings/userconfig.h"

#include <QColor>
#include <QDir>

namespace VX {

ScoreUserGiftTableModel::ScoreUserGiftTableModel(QObject* parent) : QAbstractTableModel(parent) {}

int ScoreUserGiftTableModel::rowCount(const QModelIndex&) const
{
    return m_items.size();
}

int ScoreUserGiftTableModel::columnCount(const QModelIndex&) const
{
    return 3;
}

QModelIndex ScoreUserGiftTableModel::index(int row, int column, const QModelIndex&) const
{
    return createIndex(row, column);
}

QModelIndex ScoreUserGiftTableModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

// Rows follow the hash order of the set, not name or arrival. One insert may shift other rows, so
// a row number is good only until the next reset and must not be stored.
QList<ScoreUserGiftInfoItem*> ScoreUserGiftTableModel::rows() const
{
    return m_items.values();
}

// The file name comes from the class the view downloads with, so the path looked up here and the
// saved file share one naming rule.
QString ScoreUserGiftTableModel::avatarPath(const QString& photoUrl)
{
    UserConfig* user = UserConfig::GetInstance();
    if (!user)
        return QString();
    return user->GetTempDir() + QDir::separator() + PraiseRankingDownloadSequence::localFileName(photoUrl);
}

QVariant ScoreUserGiftTableModel::data(const QModelIndex& index, int role) const
{
    // index() creates indexes without a range check, so the row is tested here before it is used.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return QVariant();
    const ScoreUserGiftInfoItem* item = rows().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 1 ? QVariant(item->memberName()) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(int(Qt::AlignLeft | Qt::AlignVCenter)) : QVariant();
    case Qt::ForegroundRole:
        return index.column() == 1 ? QVariant(QColor(46, 61, 75, 255)) : QVariant();
    // The avatar path and the uid are answered for any column; the other roles are tied to the
    // column that uses them.
    case AvatarPathRole: {
        const QString path = avatarPath(item->photoUrl());
        return path.isEmpty() ? QVariant() : QVariant(path);
    }
    case StateTextRole:
        return index.column() == 2 ? QVariant(item->stateText()) : QVariant();
    case CanRemindRole:
        return index.column() == 2 ? QVariant(item->canRemind()) : QVariant();
    case UidRole:
        return QVariant(item->uid());
    default:
        return QVariant();
    }
}

// An item may come through here more than once, from setItems and again whenever it enters the
// class. The unique connections keep its slots from running twice for one signal; they need member
// functions, as Qt can't compare lambdas.
void ScoreUserGiftTableModel::connectItem(ScoreUserGiftInfoItem* item)
{
    connect(item, &ScoreUserGiftInfoItem::itemStateChanged, this, &ScoreUserGiftTableModel::onItemStateChanged,
            Qt::UniqueConnection);
    connect(item, &ScoreUserGiftInfoItem::inClassStateChanged, this, &ScoreUserGiftTableModel::onItemInClassChanged,
            Qt::UniqueConnection);
    // An item that goes away leaves the rows with it.
    connect(item, &QObject::destroyed, this, &ScoreUserGiftTableModel::onItemDestroyed, Qt::UniqueConnection);
}

void ScoreUserGiftTableModel::onItemDestroyed(QObject* object)
{
    for (ScoreUserGiftInfoItem* item : rows()) {
        // destroyed comes from the QObject destructor, when the item's own part is already gone.
        // Only addresses are compared, and nothing may be read from the item here.
        if (static_cast<QObject*>(item) != object)
            continue;
        beginResetModel();
        m_items.remove(item);
        endResetModel();
        emit userCountChanged(m_items.size());
        return;
    }
}

// Adds the in-class items to the rows; one already held stays a single row. userCountChanged isn't
// emitted, so the caller has to refresh whatever depends on the count.
void ScoreUserGiftTableModel::setItems(const QVector<ScoreUserGiftInfoItem*>& items)
{
    beginResetModel();
    for (ScoreUserGiftInfoItem* item : items) {
        if (item->isInClass())
            m_items.insert(item);
        // Members outside the class are connected too; otherwise their later entry would go
        // unnoticed.
        connectItem(item);
    }
    endResetModel();
}

QVector<quint32> ScoreUserGiftTableModel::inClassUids() const
{
    QVector<quint32> uids;
    for (const ScoreUserGiftInfoItem* item : rows())
        uids << item->uid();
    return uids;
}

QStringList ScoreUserGiftTableModel::photoUrls() const
{
    QStringList urls;
    for (const ScoreUserGiftInfoItem* item : rows())
        urls << item->photoUrl();
    return urls;
}

void ScoreUserGiftTableModel::onItemStateChanged()
{
    auto* item = qobject_cast<ScoreUserGiftInfoItem*>(sender());
    // Items stay connected after leaving the class, so a signal may come from one that has no row.
    // A direct call has no sender and is ignored as well.
    if (!item || !m_items.contains(item) || m_items.isEmpty())
        return;
    // The row of the item isn't looked up; the whole state column is refreshed instead.
    emit dataChanged(index(0, 2), index(m_items.size() - 1, 2));
}

void ScoreUserGiftTableModel::onItemInClassChanged(bool inClass)
{
    auto* item = qobject_cast<ScoreUserGiftInfoItem*>(sender());
    if (item) {
        beginResetModel();
        if (inClass) {
            m_items.insert(item);
            connectItem(item);
        } else {
            // The connections are kept, so the same item can return to the rows later.
            m_items.remove(item);
        }
        endResetModel();
    }
    // Sent after the reset has ended, so listeners that ask for rowCount() see the new number.
    emit userCountChanged(m_items.size());
}

} // namespace VX
