#pragma once

#include "moveablewidget.h"

class QPushButton;

namespace VX {

// A moveable panel dragged by its top strip, with a close button in its top right corner.
class DraggableWidget : public MoveableWidget {
    Q_OBJECT
public:
    explicit DraggableWidget(QWidget* parent = nullptr);

    bool canMove(const QPoint& pos) const override;
    void setDragStripHeight(int height) { m_dragStripHeight = height; }
    int dragStripHeight() const { return m_dragStripHeight; }
    QPushButton* closeButton() const { return m_closeButton; }

    virtual void CenterToParent();

protected:
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPushButton* m_closeButton = nullptr;
    int m_dragStripHeight = 36;
};

} // namespace VX
