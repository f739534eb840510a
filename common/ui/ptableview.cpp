/*
 * Sets up a table without editing, selection or grid, passes header clicks on as its own signal
 * and can share its width among the visible columns. In automatic mode resizeEvent calls
 * updateColumeWidth, where m_adjuestWidth remembers the last width handled.
 */
#include "ptableview.h"

#include "base/logfront.h"
#include "ptablehheaderview.h"
#include "ptableitemdelegate.h"

#include <QHeaderView>

PTableView::PTableView(QWidget* parent)
    : QTableView(parent)
    , m_header(new PTableHHeaderView(this))
    , m_delegate(new PTableItemDelegate(this))
{
    setHorizontalHeader(m_header);
    setItemDelegate(m_delegate);
    verticalHeader()->hide();
    setObjectName(QStringLiteral("PraiseRankingTableView"));
    setGridStyle(Qt::NoPen);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    connect(m_header, &QHeaderView::sectionClicked, this, &PTableView::sigSectionClicked);
}

void PTableView::setAutoColumnWidth(bool on)
{
    if (on == m_autoColumnWidth)
        return;
    m_autoColumnWidth = on;
    if (on)
        updateColumeWidth();
}

void PTableView::updateHeaderSection(int section)
{
    m_header->repaintSection(section);
}

void PTableView::updateColumeWidth()
{
    // Setting column widths can lead to another resize event; the flag stops a nested run.
    if (m_adjusting)
        return;
    int w = width();
    // Widths below 10 count as 10, so the shares never come from a zero or tiny width.
    if (w <= 10)
        w = 10;
    if (w == m_adjuestWidth)
        return;
    m_adjusting = true;
    const int width = w;
    VXLOG_INFO("", m_adjuestWidth, width);
    m_adjuestWidth = width;
    if (QAbstractItemModel* m = model()) {
        const int columns = m->columnCount();
        int visible = 0;
        for (int c = 0; c < columns; ++c) {
            if (!isColumnHidden(c))
                ++visible;
        }
        if (visible > 0) {
            // The last column takes the rounding rest plus 2 pixels: 302 pixels over three visible
            // columns give 100, 100 and 302 - 200 + 2 = 104.
            const int share = width / visible;
            int given = 0;
            for (int c = 0; c < columns - 1; ++c) {
                if (isColumnHidden(c))
                    continue;
                setColumnWidth(c, share);
                given += share;
            }
            if (columns > 0)
                setColumnWidth(columns - 1, width - given + 2);
        }
    }
    m_adjusting = false;
}

void PTableView::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    if (m_autoColumnWidth && width() != m_adjuestWidth)
        updateColumeWidth();
}
