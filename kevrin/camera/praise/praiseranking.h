#pragma once

#include "base/widgets/shadowdlg.h"
#include "kevrin/model/user/puser.h"

#include <QAbstractItemModel>
#include <QSharedPointer>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVector>

class QLabel;

namespace VX {

class AvatarSettingHttpHelper;
class CourseHttpHelper;
struct GetPraiseResponse;
struct UserGroupInfoResponse;
struct UserInfoResponse;

// The members praised in the open class, most praised first; the three largest distinct
// counts carry a medal (rank 0-2).
class PraiseRankingTableModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct Row {
        uint32_t uid = 0;
        QString groupName;
        QString name;
        int praiseCount = 0;
        int rank = -1;
    };
    enum Roles { RankRole = Qt::UserRole, CountRole = Qt::UserRole + 1, UidRole = Qt::UserRole + 2 };

    PraiseRankingTableModel(QSortFilterProxyModel* proxy, QObject* parent);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Stores the course and asks the service for its praise list.
    void setCourseId(const QString& courseId);
    QString courseId() const { return m_courseId; }
    const QVector<Row>& rows() const { return m_rows; }
    QVector<uint32_t> pendingUids() const { return m_pendingUids; }

    // The medal ranks of counts, in their order: the three largest distinct non-zero counts
    // get 0, 1, 2, the rest -1.
    static QVector<int> ranksOf(const QVector<int>& counts);

public slots:
    void slotGetPraiseReply(QSharedPointer<VX::GetPraiseResponse> response);
    void slotFetchPraiseUserInfo(QSharedPointer<VX::UserInfoResponse> response);
    void slotFetchPraiseUserGroupInfo(QSharedPointer<VX::UserGroupInfoResponse> response);
    void onUserDataChanged(uint32_t uid, PUser::ChangeTypes types);
    void doUserPraised(uint32_t uid, int count);
    void requestPendingUserInfo();

private:
    Row rowFromRoom(uint32_t uid, int count) const;
    void updateRanks();
    void requestUserInfo(const QVector<uint32_t>& uids);
    // A name or group reply: an error code goes to the error handler, else `apply` updates
    // the rows it lists and the column is reported changed.
    template <typename Response, typename Apply>
    void applyProfileReply(const QSharedPointer<Response>& response, int column, Apply apply);
    // The view the model belongs to, for the error text and its visibility.
    QWidget* view() const;

    QSortFilterProxyModel* m_proxy = nullptr;
    QVector<Row> m_rows;
    CourseHttpHelper* m_courseHelper = nullptr;
    AvatarSettingHttpHelper* m_profileHelper = nullptr;
    QVector<uint32_t> m_pendingUids;
    QString m_courseId;
};

// Descending by count, ties by ascending uid once sorted descending.
class PraiseRankingSortProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// Paints the medal of the first column.
class PraiseRankingTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PraiseRankingTableDelegate(QSortFilterProxyModel* proxy, QObject* parent);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QSortFilterProxyModel* m_proxy = nullptr;
};

class PraiseRankingTableView : public QTableView {
    Q_OBJECT
public:
    explicit PraiseRankingTableView(QWidget* parent = nullptr);

    PraiseRankingTableModel* rankingModel() const { return m_model; }
    PraiseRankingSortProxy* proxy() const { return m_proxy; }
    QLabel* emptyPicture() const { return m_emptyPicture; }
    QLabel* emptyText() const { return m_emptyText; }

public slots:
    void onModelReset();
    void onModelDataChanged();
    void OnLocalUserAdded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateEmptyHint(int rows);
    void updateGroupColumn();

    PraiseRankingTableModel* m_model = nullptr;
    PraiseRankingSortProxy* m_proxy = nullptr;
    PraiseRankingTableDelegate* m_delegate = nullptr;
    QLabel* m_emptyPicture = nullptr;
    QLabel* m_emptyText = nullptr;
};

// The ranking window the canvas opens; the teacher's has a close button.
class PraiseRankingWidget : public ShadowDlg {
    Q_OBJECT
public:
    explicit PraiseRankingWidget(QWidget* parent = nullptr);
    PraiseRankingTableView* tableView() const { return m_tableView; }

private:
    PraiseRankingTableView* m_tableView = nullptr;
};

} // namespace VX
