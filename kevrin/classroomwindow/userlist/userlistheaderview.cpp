/*
 * Draws a horizontal header whose first section can carry a filter picture, and tracks which
 * section the mouse is over. Whether a picture appears, and which one, is worked out at paint time
 * from the model's header data and the hovered section, so no filter state is stored here. Mouse
 * moves and leave events change the hovered section and request repaints.
 */
#include "kevrin/classroomwindow/userlist/userlistheaderview.h"

#include "base/systeminfo.h"
#include "kevrin/classroomwindow/userlist/userlistitemmodel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace VX {

UserListHeaderView::UserListHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setMouseTracking(true);
    m_norFilterPix = QPixmap(QStringLiteral(":/Image/UserList/filter_all_nor.png"));
    m_hovFilterPix = QPixmap(QStringLiteral(":/Image/UserList/filter_all_hover.png"));
    m_preFilterPix = QPixmap(QStringLiteral(":/Image/UserList/filter_all_nor.png"));
}

bool UserListHeaderView::event(QEvent* e)
{
    if (e->type() == QEvent::Leave || e->type() == QEvent::HoverLeave)
        leaveHover();
    return QHeaderView::event(e);
}

// The index is cleared before the repaint request, so the section is drawn without its hover
// picture.
void UserListHeaderView::leaveHover()
{
    if (m_hoveredSection == -1)
        return;
    const int old = m_hoveredSection;
    m_hoveredSection = -1;
    updateSection(old);
}

void UserListHeaderView::mouseMoveEvent(QMouseEvent* e)
{
    const int old = m_hoveredSection;
    // Becomes -1 when the mouse is past the last section, which is why both repaints below test
    // for it.
    m_hoveredSection = logicalIndexAt(e->pos());
    if (old != -1 && old != m_hoveredSection)
        updateSection(old);
    if (m_hoveredSection != -1)
        updateSection(m_hoveredSection);
    QHeaderView::mouseMoveEvent(e);
}

void UserListHeaderView::mouseReleaseEvent(QMouseEvent* e)
{
    // The whole of section 0 counts as the click area, not just the picture.
    if (e->button() == Qt::LeftButton && logicalIndexAt(e->pos()) == 0)
        emit filterClicked(0);
    QHeaderView::mouseReleaseEvent(e);
}

// Chooses among four pictures by filtered and hovered state: a filtered, hovered section gives
// filter_has_hover.png. An empty result means nothing is drawn, as happens without a model or when
// TeacherSideRole is not true.
QString UserListHeaderView::filterPicture() const
{
    const QAbstractItemModel* m = model();
    if (!m || !m->headerData(0, Qt::Horizontal, UserListItemModel::TeacherSideRole).toBool())
        return QString();
    const bool filtered = m->headerData(0, Qt::Horizontal, UserListItemModel::GroupFilteredRole).toBool();
    const bool hovered = m_hoveredSection == 0;
    if (filtered)
        return hovered ? QStringLiteral(":/Image/UserList/filter_has_hover.png")
                       : QStringLiteral(":/Image/UserList/filter_has_nor.png");
    return hovered ? QStringLiteral(":/Image/UserList/filter_no_hover.png")
                   : QStringLiteral(":/Image/UserList/filter_no_nor.png");
}

QRect UserListHeaderView::filterPictureRect(const QRect& sectionRect) const
{
    const QAbstractItemModel* m = model();
    const QPixmap pixmap(filterPicture());
    if (!m || pixmap.isNull())
        return QRect();
    const QVariant alignmentValue = m->headerData(0, Qt::Horizontal, UserListItemModel::FilterIconAlignmentRole);
    const int alignment = alignmentValue.isValid() ? alignmentValue.toInt() : int(Qt::AlignVCenter);
    const QString text = m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString();
    const int textWidth = fontMetrics().boundingRect(sectionRect, alignment, text).width();
    // With the section at 10, a text width of 60 and a scale factor of 1.5, x is 10 + 40 - 6 = 44.
    // The rectangle keeps the full section height, so the alignment decides the vertical position.
    const int x = int(sectionRect.left() + double(textWidth) / double(GetScreenScaleFactor()) - 6.0);
    return QRect(x, sectionRect.top(), pixmap.width(), sectionRect.height());
}

void UserListHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    // The base class may change the painter, so its state is restored before the picture is drawn
    // on top.
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (logicalIndex != 0 || !model())
        return;
    const QPixmap pixmap(filterPicture());
    if (pixmap.isNull())
        return;
    const QVariant alignmentValue =
        model()->headerData(0, Qt::Horizontal, UserListItemModel::FilterIconAlignmentRole);
    const int alignment = alignmentValue.isValid() ? alignmentValue.toInt() : int(Qt::AlignVCenter);
    style()->drawItemPixmap(painter, filterPictureRect(rect), alignment, pixmap);
}

} // namespace VX
