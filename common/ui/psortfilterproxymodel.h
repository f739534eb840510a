#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariant>

namespace ZUB_DEFINES {
// One sort criterion per pair: the first element is compared first, the second breaks ties.
using SortData = QList<QPair<QVariant, QVariant>>;
}

namespace ZUBFilter {
// One entry of a column's filter popup.
struct Data {
    QVariant key;
    QString text;
    bool checked = false;
};
}

Q_DECLARE_METATYPE(ZUBFilter::Data)
Q_DECLARE_METATYPE(QList<ZUBFilter::Data>)

// Keeps the rows whose cells carry accepted keys in every filtered column and sorts by key pairs.
class PSortFilterProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    enum Roles {
        FilterKeyRole = Qt::UserRole + 1,
        FilterTextRole = Qt::UserRole + 2,
        PrimarySortRole = Qt::UserRole + 3,
        SecondarySortRole = Qt::UserRole + 4,
    };
    enum HeaderRoles {
        HeaderFilterableRole = Qt::UserRole + 4,
        HeaderFilteredRole = Qt::UserRole + 5,
    };

    explicit PSortFilterProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* sourceModel) override;

    void doFilter(int section, const QList<QVariant>& filterDatas, bool needUpdate);
    QList<ZUBFilter::Data> filterValues(int section) const;
    void clear();
    void updateFiltered(int section, bool filtered);
    bool isFilterable(int section) const;

    // Qt's QVariant ordering, used for sort keys and the popup's key order.
    static bool variantLess(const QVariant& left, const QVariant& right);
    static bool sortDataLess(const ZUB_DEFINES::SortData& left, const ZUB_DEFINES::SortData& right);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QHash<int, QList<QVariant>> m_filters;
};
