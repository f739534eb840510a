/*
 * Shows who has been praised, highest count first, with medals for the three highest counts.
 * PraiseRankingTableModel loads the counts of a course, fills in names and groups from profile
 * replies and follows live praises from PUserManager. Ranks are stored in the rows and must be
 * worked out again after a count changes, before the views are told. PraiseRankingSortProxy orders
 * the rows, PraiseRankingTableDelegate draws the medals, and PraiseRankingTableView sorts again
 * and switches the empty hint on model signals. PraiseRankingWidget is the window around them.
 */
#include "kevrin/camera/praise/praiseranking.h"

#include "base/logfront.h"
#include "base/uitext.h"
#include "base/widgets/commontitlebar.h"
#include "kevrin/http/avatarsettinghttphelper.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/http/courseresponse.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/model/user/pusermanager.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

namespace VX {

namespace {

// The columns are rank, group name, name and praise count, in this order. data, headerData and the
// table view use the bare numbers, so a new column means changes in all of them.
constexpr int kColumns = 4;
const QColor kTextColour(26, 61, 75);
const QColor kCountColour(3, 181, 173);

} // namespace

// ---------------------------------------------------------------------------
// Model

PraiseRankingTableModel::PraiseRankingTableModel(QSortFilterProxyModel* proxy, QObject* parent)
    : QAbstractItemModel(parent), m_proxy(proxy)
{
    m_courseHelper = new CourseHttpHelper(this);
    m_profileHelper = new AvatarSettingHttpHelper(this);
    connect(m_courseHelper, &CourseHttpHelper::getPraiseReply, this, &PraiseRankingTableModel::slotGetPraiseReply);
    connect(m_profileHelper, &AvatarSettingHttpHelper::signal_fetchUserInfoResponse, this,
            &PraiseRankingTableModel::slotFetchPraiseUserInfo);
    connect(m_profileHelper, &AvatarSettingHttpHelper::signal_fetchUserGroupInfoResponse, this,
            &PraiseRankingTableModel::slotFetchPraiseUserGroupInfo);
    connect(PUserManager::getInstance(), &PUserManager::sigDataChanged, this,
            [this](uint32_t uid, PUser::ChangeTypes types, QVariant) { onUserDataChanged(uid, types); });
}

QModelIndex PraiseRankingTableModel::index(int row, int column, const QModelIndex& parent) const
{
    // The table is flat, so nothing lies under a valid parent.
    if (parent.isValid() || row < 0 || row >= m_rows.size() || column < 0 || column >= kColumns)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex PraiseRankingTableModel::parent(const QModelIndex&) const { return QModelIndex(); }

int PraiseRankingTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows.size(); }

int PraiseRankingTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant PraiseRankingTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= kColumns)
        return QVariant();
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        // Ranks 0 to 2 have no text, because the delegate draws a medal there.
        case 0: return row.rank >= 0 && row.rank <= 2 ? QString() : QString::number(uint(row.rank)) + QStringLiteral("    ");
        case 1: return row.groupName;
        case 2: return row.name;
        default: return row.praiseCount;
        }
    case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
    case Qt::ForegroundRole: return index.column() == 3 ? kCountColour : kTextColour;
    // Ask for this in column 0. Elsewhere it is empty, and toInt would turn that into 0, the rank
    // of the first medal.
    case RankRole: return index.column() == 0 ? QVariant(row.rank) : QVariant();
    // Count and uid are given in each column, so the proxy can compare rows whichever column it
    // sorts by.
    case CountRole: return row.praiseCount;
    case UidRole: return row.uid;
    default: return QVariant();
    }
}

QVariant PraiseRankingTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0: return QString();
    case 1: return uiText("IDS_GROUPNAME");
    case 2: return uiText("IDS_NAME");
    case 3: return uiText("IDS_PRAISE_COUNT");
    default: return QVariant();
    }
}

void PraiseRankingTableModel::setCourseId(const QString& courseId)
{
    // Kept for fetchUserGroupInfo, which needs the course as well as the uids. The rows themselves
    // arrive through slotGetPraiseReply.
    m_courseId = courseId;
    GetPraiseRequest request;
    request.courseId = courseId;
    m_courseHelper->getPraiseRequest(request);
}

// Gives each count its place among the three highest different counts, 0 being the highest, or -1
// for no place. Equal counts share a place. For 5, 0, 7, 5, 2, 9 the list grows to 2, 5, 7, then 9
// replaces the 2, and turned round it reads 9, 7, 5. The ranks are 2, -1, 1, 2, -1, 0.
QVector<int> PraiseRankingTableModel::ranksOf(const QVector<int>& counts)
{
    QVector<int> best; // ascending, at most three
    for (int count : counts) {
        // Zero earns no medal, and a count already listed would use up a second place.
        if (count == 0 || best.contains(count))
            continue;
        if (best.size() < 3)
            best.append(count);
        else if (count > best.first())
            best.first() = count;
        else
            continue;
        std::sort(best.begin(), best.end());
    }
    // Ascending order kept the smallest at the front, ready to be replaced. Turned round, a
    // count's position in the list is its rank.
    std::reverse(best.begin(), best.end());
    QVector<int> ranks;
    ranks.reserve(counts.size());
    // indexOf gives -1 for a count below the top three, the same value a zero gets.
    for (int count : counts)
        ranks.append(count == 0 ? -1 : int(best.indexOf(count)));
    return ranks;
}

// Works over all rows, since one changed count can move the medals of others. It tells no view, so
// the caller has to emit dataChanged or end a reset afterwards.
void PraiseRankingTableModel::updateRanks()
{
    QVector<int> counts;
    counts.reserve(m_rows.size());
    for (const Row& row : qAsConst(m_rows))
        counts.append(row.praiseCount);
    const QVector<int> ranks = ranksOf(counts);
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i].rank = ranks.at(i);
}

PraiseRankingTableModel::Row PraiseRankingTableModel::rowFromRoom(uint32_t uid, int count) const
{
    Row row;
    row.uid = uid;
    row.praiseCount = count;
    // Holds until updateRanks runs; a row left with it would show the first medal.
    row.rank = 0;
    OrvixSdk::UserInfo info;
    const bool known = ZoneFrameWrapper::getInstance()->GetUserInfo(uid, &info);
    const QString nick = known ? QString::fromStdString(info.nick_name) : QString();
    // A member the room does not know, or one without a nick name, gets the unknown-user text
    // until a profile reply brings a name.
    row.name = nick.isEmpty() ? uiText("IDS_UNKNOWN_USER") : nick;
    row.groupName = known ? QString::fromStdString(info.group_name) : QString();
    return row;
}

void PraiseRankingTableModel::slotGetPraiseReply(QSharedPointer<GetPraiseResponse> response)
{
    beginResetModel();
    m_rows.clear();
    // A null response leaves the table empty, as the old rows are already gone.
    if (response) {
        for (const GetPraiseResponse::PraiseData& entry : response->praises) {
            // Members without a praise get no row. The cap comes before the cast to int:
            // 3000000000 becomes 2147483647 instead of a negative number.
            if (entry.praise != 0)
                m_rows.append(rowFromRoom(entry.uid, int(qMin<quint32>(entry.praise, INT_MAX))));
        }
    }
    // Done inside the reset, so views read finished ranks when it ends.
    updateRanks();
    endResetModel();
    QVector<uint32_t> uids;
    for (const Row& row : qAsConst(m_rows))
        uids.append(row.uid);
    if (!uids.isEmpty())
        requestUserInfo(uids);
}

void PraiseRankingTableModel::requestUserInfo(const QVector<uint32_t>& uids)
{
    const QVector<quint32> ids(uids.begin(), uids.end());
    // These are two separate requests. Their replies fill the name and group columns
    // independently, in either order.
    m_profileHelper->fetchUserInfo(ids);
    m_profileHelper->fetchUserGroupInfo(ids, m_courseId);
}

// QObject::parent is spelt out because the model's own parent, which takes an index, hides it. The
// result is null when the model's parent is not a widget.
QWidget* PraiseRankingTableModel::view() const { return qobject_cast<QWidget*>(QObject::parent()); }

template <typename Response, typename Apply>
void PraiseRankingTableModel::applyProfileReply(const QSharedPointer<Response>& response, int column, Apply apply)
{
    if (!response)
        return;
    if (response->code != 0) {
        handleResponseError(response->code, view(), QString());
        return;
    }
    // Matching goes by uid and not by position, because rows may have been added or replaced since
    // the request. An info without a row is dropped.
    for (const auto& info : response->infos) {
        for (Row& row : m_rows) {
            if (row.uid == info.uid)
                apply(row, info);
        }
    }
    // An empty table has no last row to close the range with.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, column), index(m_rows.size() - 1, column));
}

void PraiseRankingTableModel::slotFetchPraiseUserInfo(QSharedPointer<UserInfoResponse> response)
{
    applyProfileReply(response, 2, [](Row& row, const UserProfileInfo& info) { row.name = info.nick_name; });
}

void PraiseRankingTableModel::slotFetchPraiseUserGroupInfo(QSharedPointer<UserGroupInfoResponse> response)
{
    applyProfileReply(response, 1, [](Row& row, const UserGroupInfo& info) { row.groupName = info.group_name; });
}

void PraiseRankingTableModel::onUserDataChanged(uint32_t uid, PUser::ChangeTypes types)
{
    // The types are bit flags, and a change with neither of these two is ignored. The new count is
    // then read from the user itself, and a uid with no user is skipped.
    if (!(types & (PUser::PraiseCountChanged | PUser::Praised)))
        return;
    if (const QSharedPointer<PUser> user = PUserManager::getInstance()->getUser(uid))
        doUserPraised(uid, user->getPraiseCount());
}

void PraiseRankingTableModel::doUserPraised(uint32_t uid, int count)
{
    for (Row& row : m_rows) {
        if (row.uid != uid)
            continue;
        row.praiseCount = count;
        updateRanks();
        // The whole table is reported because the ranks of other rows can shift. With counts 4, 3,
        // 2, 1, raising the last to 5 turns the ranks 0, 1, 2, -1 into 1, 2, -1, 0.
        emit dataChanged(index(0, 0), index(m_rows.size() - 1, kColumns - 1));
        return;
    }
    // The uid has no row yet. The reset covers both the new row and the ranks it shifts.
    beginResetModel();
    Row row = rowFromRoom(uid, count);
    m_rows.append(row);
    updateRanks();
    endResetModel();
    QWidget* table = view();
    // While the table is hidden the uid waits for showEvent; with a visible table, or with none,
    // the request goes out now. The uid may be waiting already, as a reload can drop its row and a
    // later praise add it again.
    if (table && !table->isVisible()) {
        if (!m_pendingUids.contains(uid))
            m_pendingUids.append(uid);
    } else {
        requestUserInfo({uid});
    }
}

void PraiseRankingTableModel::requestPendingUserInfo()
{
    if (m_pendingUids.isEmpty())
        return;
    // Copied and cleared first, so a uid noted while the request goes out is kept for the next
    // show.
    const QVector<uint32_t> uids = m_pendingUids;
    m_pendingUids.clear();
    requestUserInfo(uids);
}

// ---------------------------------------------------------------------------
// Sorting and medals

bool PraiseRankingSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int a = left.data(PraiseRankingTableModel::CountRole).toInt();
    const int b = right.data(PraiseRankingTableModel::CountRole).toInt();
    if (a != b)
        return a < b;
    // Equal counts are compared by uid the other way round, so that the descending sort puts the
    // lower uid first. With uids 5 and 9 level, 9 counts as less and 5 comes out above it.
    return right.data(PraiseRankingTableModel::UidRole).toUInt() < left.data(PraiseRankingTableModel::UidRole).toUInt();
}

PraiseRankingTableDelegate::PraiseRankingTableDelegate(QSortFilterProxyModel* proxy, QObject* parent)
    : QStyledItemDelegate(parent), m_proxy(proxy)
{
}

void PraiseRankingTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    const QModelIndex source = m_proxy ? m_proxy->mapToSource(index) : QModelIndex();
    // Cells outside the rank column, and cells that map to no source row, get the standard
    // painting.
    if (index.column() != 0 || !source.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    static const char* const medals[] = {":/Image/PraiseRanking/icon_first.png", ":/Image/PraiseRanking/icon_second.png",
                                         ":/Image/PraiseRanking/icon_third.png"};
    const int rank = source.data(PraiseRankingTableModel::RankRole).toInt();
    // Keeps the array lookup below in range. A rank cell without a medal stays blank, as the
    // standard painting is not called for it.
    if (rank < 0 || rank > 2)
        return;
    const QPixmap medal =
        QPixmap(QString::fromLatin1(medals[rank])).scaled(40, 40, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QRect target(QPoint(0, 0), QSize(40, 40));
    target.moveCenter(option.rect.center());
    // Saved and restored so that the render hint does not carry over to the cells painted next.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, medal);
    painter->restore();
}

// ---------------------------------------------------------------------------
// Table view

PraiseRankingTableView::PraiseRankingTableView(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("PraiseRankingTableView"));
    m_proxy = new PraiseRankingSortProxy(this);
    m_model = new PraiseRankingTableModel(m_proxy, this);
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    m_delegate = new PraiseRankingTableDelegate(m_proxy, this);
    setItemDelegate(m_delegate);

    QHeaderView* header = horizontalHeader();
    header->setFixedHeight(30);
    header->setDefaultAlignment(Qt::AlignCenter);
    for (int column = 0; column < 3; ++column)
        header->setSectionResizeMode(column, QHeaderView::Fixed);
    // Stretching overrides the width of 55 set below. In the 506 pixel container the three fixed
    // columns take 380, which leaves at most 126 for the count, or 276 when the group column is
    // hidden.
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    setColumnWidth(0, 80);
    setColumnWidth(1, 150);
    setColumnWidth(2, 150);
    setColumnWidth(3, 55);
    QHeaderView* rows = verticalHeader();
    // All three sizes are 60, so rows keep one height, with room for the 40 pixel medal.
    rows->setDefaultSectionSize(60);
    rows->setMinimumSectionSize(60);
    rows->setMaximumSectionSize(60);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->hide();
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Without a classroom window there is no course to ask for, and rows come from live praises
    // alone.
    if (hasClassroomWindow())
        m_model->setCourseId(currentClassroomIds().courseId);
    connect(m_model, &QAbstractItemModel::modelReset, this, &PraiseRankingTableView::onModelReset);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &PraiseRankingTableView::onModelDataChanged);
    connect(ZoneFrameWrapper::getInstance(), &ZoneFrameWrapper::signal_on_local_user_add, this,
            &PraiseRankingTableView::OnLocalUserAdded);
    // These two calls set the state the table starts with; later updates come through the signals
    // connected above.
    updateGroupColumn();
    updateEmptyHint(m_model->rowCount());
}

void PraiseRankingTableView::updateGroupColumn()
{
    const UserConfig* user = UserConfig::GetInstance();
    // A missing config hides the group column just as a flag of 0 does.
    setColumnHidden(1, !user || user->GetGroupFlag() == 0);
}

// Reads the flag again, so a table made before the local user was added can still gain or lose its
// group column.
void PraiseRankingTableView::OnLocalUserAdded() { updateGroupColumn(); }

void PraiseRankingTableView::onModelReset()
{
    sortByColumn(3, Qt::DescendingOrder);
    updateEmptyHint(m_model->rowCount());
}

// The sort takes place in the proxy while this slot listens to the source model, so it does not
// set itself off again. A data change leaves the number of rows alone, so the empty hint needs no
// update.
void PraiseRankingTableView::onModelDataChanged() { sortByColumn(3, Qt::DescendingOrder); }

void PraiseRankingTableView::showEvent(QShowEvent* event)
{
    // Asks for the names and groups of members praised while the table was hidden.
    m_model->requestPendingUserInfo();
    QTableView::showEvent(event);
}

void PraiseRankingTableView::updateEmptyHint(int rows)
{
    // The labels are made the first time the table is found empty, so they are tested for null
    // here.
    if (rows > 0) {
        if (m_emptyPicture)
            m_emptyPicture->hide();
        if (m_emptyText)
            m_emptyText->hide();
        return;
    }
    if (!m_emptyPicture) {
        const QPixmap picture(QStringLiteral(":/Image/PraiseRanking/icon_empty.png"));
        m_emptyPicture = new QLabel(this);
        // Half the picture's size, rounded up: a width of 301 gives 151.
        const QSize half((picture.width() + 1) / 2, (picture.height() + 1) / 2);
        m_emptyPicture->setFixedSize(half);
        m_emptyPicture->setPixmap(picture.scaled(half, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        m_emptyText = new QLabel(this);
        m_emptyText->setObjectName(QStringLiteral("PraiseRankingTableView_emptyText"));
        m_emptyText->setTextFormat(Qt::PlainText);
        m_emptyText->setText(uiText("IDS_NOBODY_PRAISED"));
        m_emptyText->adjustSize();
    }
    // The labels are in no layout, so they are centred by hand for the width the table has at this
    // moment.
    m_emptyPicture->move((width() - m_emptyPicture->width()) / 2, 138);
    m_emptyText->move((width() - m_emptyText->width()) / 2, 300);
    m_emptyPicture->show();
    m_emptyText->show();
}

// ---------------------------------------------------------------------------
// Window

PraiseRankingWidget::PraiseRankingWidget(QWidget* parent) : ShadowDlg(parent)
{
    setObjectName(QStringLiteral("PraiseRankingWidget"));
    m_tableView = new PraiseRankingTableView(this);
    setFixedSize(536, 558);
    // For anyone but a local teacher no close button is added here.
    if (ZoneFrameWrapper::getInstance()->IsLocalTeacher())
        addTitleButtons(MovableFramelessDlg::CloseButton);
    auto* title = new CommonTitleBar(contentFrame());
    title->setTitle(uiText("IDS_RANKING"));
    auto* layout = new QVBoxLayout(contentFrame());
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    auto* container = new QFrame(contentFrame());
    container->setObjectName(QStringLiteral("PraiseRankingWidget_container"));
    container->setFixedSize(506, 515);
    auto* row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    // The table was made as a child of the window and moves into the container here. With no
    // margins in the row, it fills the container.
    m_tableView->setParent(container);
    row->addWidget(m_tableView);
    layout->addWidget(container);
}

} // namespace VX
