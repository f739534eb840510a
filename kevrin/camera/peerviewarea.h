#pragma once

#include <QMargins>
#include <QPoint>
#include <QSize>

#include <set>

namespace VX {

// The board's grid of tile cells and the cells no tile holds.
class PeerViewArea {
public:
    class PeerViewAreaPosition {
    public:
        PeerViewAreaPosition() = default;
        PeerViewAreaPosition(int row, int col) : m_row(row), m_col(col) {}
        virtual ~PeerViewAreaPosition() = default;
        int row() const { return m_row; }
        int col() const { return m_col; }
        // Column first, then row: tiles fill a column from the top.
        bool operator<(const PeerViewAreaPosition& other) const
        {
            return m_col != other.m_col ? m_col < other.m_col : m_row < other.m_row;
        }
        bool operator==(const PeerViewAreaPosition& other) const
        {
            return m_row == other.m_row && m_col == other.m_col;
        }

    private:
        int m_row = 0;
        int m_col = 0;
    };

    virtual ~PeerViewArea() = default;

    static PeerViewArea* getInstance();

    // The bands of the board the bars cover (the tab bar on top, the tool bar on the right,
    // the bottom bar): cells lie inside what is left. Takes effect with the next setAreaSize.
    void setBarMargins(const QMargins& margins);
    QMargins barMargins() const { return m_barMargins; }

    // The grid for a board of this size in pixels, less the bars; every cell is free
    // afterwards except those given in `held` (cells tiles on the board still hold).
    void setAreaSize(const QSize& size);
    void setAreaSize(const QSize& size, const std::set<PeerViewAreaPosition>& held);
    PeerViewAreaPosition takePosition();
    void addPosition(const PeerViewAreaPosition& position);
    QPoint positionToPoint(const PeerViewAreaPosition& position) const;

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    const std::set<PeerViewAreaPosition>& freePositions() const { return m_freePositions; }

private:
    int m_rows = 0;
    int m_cols = 0;
    QMargins m_barMargins;
    std::set<PeerViewAreaPosition> m_freePositions;
};

} // namespace VX
