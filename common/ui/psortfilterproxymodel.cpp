/*
 * Filters rows by lists of accepted keys per column and orders them by lists of key pairs.
 * doFilter stores a column's keys in m_filters, filterAcceptsRow checks source rows against them,
 * and filterValues reads the same map to tick the popup entries. Whether a column is filtered is
 * also written into the source model's horizontal header, so changes to m_filters and calls to
 * updateFiltered belong together.
 */
#include "psortfilterproxymodel.h"

#include "base/logfront.h"

#include <QMetaType>

#include <algorithm>

namespace {
const int kSortDataTypeId = qRegisterMetaType<ZUB_DEFINES::SortData>("ZUB_DEFINES::SortData");

// The second elements count only when neither first element is less than the other: (1, 5) sorts
// before (1, 7), but (2, 0) after both.
bool pairLess(const QPair<QVariant, QVariant>& a, const QPair<QVariant, QVariant>& b)
{
    if (PSortFilterProxyModel::variantLess(a.first, b.first))
        return true;
    return !PSortFilterProxyModel::variantLess(b.first, a.first)
        && PSortFilterProxyModel::variantLess(a.second, b.second);
}

// Equality comes from QVariant's operator==, not from two failed less-than tests, so two pairs can
// differ here and still have no order in pairLess.
bool pairEqual(const QPair<QVariant, QVariant>& a, const QPair<QVariant, QVariant>& b)
{
    return a.first == b.first && a.second == b.second;
}

bool sortDataEqual(const ZUB_DEFINES::SortData& a, const ZUB_DEFINES::SortData& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!pairEqual(a.at(i), b.at(i)))
            return false;
    }
    return true;
}
} // namespace

PSortFilterProxyModel::PSortFilterProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    Q_UNUSED(kSortDataTypeId);
}

bool PSortFilterProxyModel::variantLess(const QVariant& left, const QVariant& right)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return left < right;
#pragma GCC diagnostic pop
}

// The first unequal pair decides. If one list is the beginning of the other, the shorter sorts
// first, so [(1, 2)] comes before [(1, 2), (0, 0)].
bool PSortFilterProxyModel::sortDataLess(const ZUB_DEFINES::SortData& left,
                                         const ZUB_DEFINES::SortData& right)
{
    const int common = std::min(left.size(), right.size());
    for (int i = 0; i < common; ++i) {
        if (pairEqual(left.at(i), right.at(i)))
            continue;
        return pairLess(left.at(i), right.at(i));
    }
    return left.size() < right.size();
}

void PSortFilterProxyModel::setSourceModel(QAbstractItemModel* sourceModel)
{
    VXLOG_TRACE_FUNC();
    // Must run before the base call, while sourceModel() still returns the old model, so that the
    // filtered flags are reset there and not on the new one.
    clear();
    QSortFilterProxyModel::setSourceModel(sourceModel);
}

// An empty list lifts the column's restriction. With needUpdate false the list is stored without
// touching the header flag or starting a refilter, yet rows evaluated later already use it.
void PSortFilterProxyModel::doFilter(int section, const QList<QVariant>& filterDatas, bool needUpdate)
{
    VXLOG_INFO("", section, filterDatas.count(), needUpdate);
    m_filters.insert(section, filterDatas);
    if (needUpdate) {
        updateFiltered(section, !filterDatas.isEmpty());
        invalidateFilter();
    }
}

// Reads the source rows, not the filtered ones, so keys hidden by a filter still get an entry. The
// text comes from the first row that carries the key.
QList<ZUBFilter::Data> PSortFilterProxyModel::filterValues(int section) const
{
    QList<ZUBFilter::Data> result;
    const QAbstractItemModel* model = sourceModel();
    // A section past the last column has no cells: no entries rather than one empty key.
    if (!model || section < 0 || section >= model->columnCount())
        return result;

    QList<QVariant> keys;
    QList<QString> texts;
    const int rows = model->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex cell = model->index(row, section);
        const QVariant key = cell.data(FilterKeyRole);
        if (keys.contains(key))
            continue;
        keys.append(key);
        texts.append(cell.data(FilterTextRole).toString());
    }

    QList<int> order;
    for (int i = 0; i < keys.size(); ++i)
        order.append(i);
    // Sorting positions instead of keys keeps each key with its text: keys 3, 1, 2 give the order
    // 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](int a, int b) { return variantLess(keys.at(a), keys.at(b)); });

    const QList<QVariant> accepted = m_filters.value(section);
    for (int i : order)
        result.append(ZUBFilter::Data{keys.at(i), texts.at(i), accepted.contains(keys.at(i))});
    return result;
}

void PSortFilterProxyModel::clear()
{
    VXLOG_TRACE_FUNC();
    QList<int> filtered;
    // The columns are collected first because the map is already empty when the header flags
    // change and slots may run.
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
        if (!it.value().isEmpty())
            filtered.append(it.key());
    }
    m_filters.clear();
    for (int column : filtered)
        updateFiltered(column, false);
}

void PSortFilterProxyModel::updateFiltered(int section, bool filtered)
{
    VXLOG_INFO("", section, filtered);
    if (QAbstractItemModel* model = sourceModel())
        model->setHeaderData(section, Qt::Horizontal, QVariant(filtered), HeaderFilteredRole);
}

bool PSortFilterProxyModel::isFilterable(int section) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return false;
    return model->headerData(section, Qt::Horizontal, HeaderFilterableRole).toBool();
}

bool PSortFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* model = sourceModel();
    if (!model)
        return false;
    // The column filters combine with AND: one rejected key drops the row.
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it) {
        if (it.value().isEmpty())
            continue;
        const QVariant key = model->index(sourceRow, it.key(), sourceParent).data(FilterKeyRole);
        if (!it.value().contains(key))
            return false;
    }
    const QModelIndex keyCell = model->index(sourceRow, filterKeyColumn(), sourceParent);
    // An invalid key cell skips the text match, so the column filters alone decide.
    if (!keyCell.isValid())
        return true;
    return keyCell.data(Qt::DisplayRole).toString().indexOf(filterRegExp()) != -1;
}

// The secondary keys are read only on equal primary keys. A cell without sort data yields an empty
// list, so two such cells fall through to the secondary role.
bool PSortFilterProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    ZUB_DEFINES::SortData l = left.data(PrimarySortRole).value<ZUB_DEFINES::SortData>();
    ZUB_DEFINES::SortData r = right.data(PrimarySortRole).value<ZUB_DEFINES::SortData>();
    if (sortDataEqual(l, r)) {
        l = left.data(SecondarySortRole).value<ZUB_DEFINES::SortData>();
        r = right.data(SecondarySortRole).value<ZUB_DEFINES::SortData>();
    }
    return sortDataLess(l, r);
}
