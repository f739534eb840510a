#include "kevrin/camera/peerviewarea.h"

#include "base/logfront.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/http/classroomregistry.h"

namespace VX {

PeerViewArea* PeerViewArea::getInstance()
{
    static PeerViewArea area;
    return &area;
}

void PeerViewArea::setBarMargins(const QMargins& margins)
{
    m_barMargins = QMargins(qMax(0, margins.left()), qMax(0, margins.top()), qMax(0, margins.right()),
                            qMax(0, margins.bottom()));
}

void PeerViewArea::setAreaSize(const QSize& size)
{
    setAreaSize(size, {});
}

void PeerViewArea::setAreaSize(const QSize& size, const std::set<PeerViewAreaPosition>& held)
{
    const QSize d = PeerView::defaultTileSize();
    m_freePositions.clear();
    // An empty tile size makes no cells rather than dividing by zero.
    if (!d.isValid() || d.width() <= 0 || d.height() <= 0) {
        m_rows = m_cols = 0;
        return;
    }
    const int height = size.height() - m_barMargins.top() - m_barMargins.bottom();
    const int width = size.width() - m_barMargins.left() - m_barMargins.right();
    m_rows = qMax(0, height) / d.height();
    m_cols = qMax(0, width) / d.width();
    for (int row = 0; row < m_rows; ++row) {
        for (int col = 0; col < m_cols; ++col) {
            const PeerViewAreaPosition cell(row, col);
            if (!held.count(cell))
                m_freePositions.insert(cell);
        }
    }
}

PeerViewArea::PeerViewAreaPosition PeerViewArea::takePosition()
{
    if (m_freePositions.empty())
        return PeerViewAreaPosition();
    const PeerViewAreaPosition first = *m_freePositions.begin();
    m_freePositions.erase(m_freePositions.begin());
    return first;
}

void PeerViewArea::addPosition(const PeerViewAreaPosition& position)
{
    VXLOG_DEBUG(QStringLiteral("PeerViewArea::addPosition row :%1 col :%2").arg(position.row()).arg(position.col()));
    // A cell off the grid (the board shrank while the tile held it) is not a free cell.
    if (position.row() < 0 || position.col() < 0 || position.row() >= m_rows || position.col() >= m_cols)
        return;
    m_freePositions.insert(position);
}

QPoint PeerViewArea::positionToPoint(const PeerViewAreaPosition& position) const
{
    const int row = qBound(0, position.row(), qMax(0, m_rows - 1));
    const int col = qBound(0, position.col(), qMax(0, m_cols - 1));
    const QSize d = PeerView::defaultTileSize();
    ClassroomWindowAccess* window = currentClassroomWindow();
    if (!window)
        return QPoint(col * d.width() + 1, row * d.height() + 182);
    // From the canvas's own corner in the window (its letterbox offset included), below the
    // tab bar and beside the bars; not from the heights of the title bar and the strip,
    // which put the cells over the tabs whenever the canvas does not start right under them.
    const QPoint canvas = window->getCanvasPos();
    return QPoint(canvas.x() + m_barMargins.left() + col * d.width() + 1,
                  canvas.y() + m_barMargins.top() + row * d.height() + 1);
}

} // namespace VX
