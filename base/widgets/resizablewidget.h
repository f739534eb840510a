/*
 * Keeps the region table and the drag state that the event filter and the resize handler share. A
 * held region other than NoRegion means a drag is running, and the press position and size are the
 * baseline for the two signals.
 */
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace VX {

// A widget moved by a title region and resized by eight border handles.
class ResizableWidget : public QWidget {
    Q_OBJECT
public:
    // The values index m_regions and their order matters: Top and above count as resize handles,
    // and BottomRight is the upper bound of the lookups.
    enum Region {
        NoRegion = 0,
        Title = 1,
        Top = 2,
        Left = 3,
        Right = 4,
        Bottom = 5,
        TopLeft = 6,
        TopRight = 7,
        BottomLeft = 8,
        BottomRight = 9,
    };

    ResizableWidget(int borderWidth, int titleHeight, QWidget* parent = nullptr,
                    const QSize& initialSize = QSize(), const QSize& minimumSize = QSize(),
                    const QSize& maximumSize = QSize());

    void setMovable(bool movable) { m_movable = movable; }
    bool isMovable() const { return m_movable; }
    void setResizable(bool resizable) { m_resizable = resizable; }
    bool isResizable() const { return m_resizable; }

    // The region under a point in widget coordinates.
    int regionAt(const QPoint& pos) const;
    QRect regionRect(int region) const;
    int heldRegion() const { return m_heldRegion; }

signals:
    // Sent at release rather than during the drag, if the position differs from the one at press.
    void moved(const QPoint& pos);
    void resized(const QSize& size);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateRegions();
    void press(QMouseEvent* event);
    void moveTo(QMouseEvent* event);
    void release();
    void updateCursor(int region);
    QPoint cursorInParent(QMouseEvent* event) const;

    int m_borderWidth = 0;
    int m_titleHeight = 0;
    bool m_movable = true;
    bool m_resizable = true;
    QRect m_regions[10];
    int m_heldRegion = NoRegion;
    // Widget position minus global pointer position, set when the title is pressed.
    QPoint m_offset;
    QPoint m_pressPos;
    QSize m_pressSize;
};

} // namespace VX
