#pragma once

#include "kevrin/classroomwindow/board/core/iboardpeneventhandler.h"
#include "kevrin/classroomwindow/board/indicator/boardindicator.h"

#include <QTimer>

namespace VX {

// Where the local smart pen is: shown while the pen moves or hovers, in the pen picture of
// the writing colour, hidden 2500 ms after the last position.
class BoardPenIndicator : public BoardIndicator, public IBoardPenEventHandler {
    Q_OBJECT
public:
    static constexpr int HideDelayMs = 2500;

    explicit BoardPenIndicator(BoardLayer* layer);

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;
    void handlePenEvent(PenEvent* event) override;

    QPixmap pixmap() const { return m_pixmap; }
    // Tests shorten it.
    QTimer* hideTimer() { return &m_hideTimer; }

private:
    void onWritingColorChanged();

    QPixmap m_pixmap;
    QTimer m_hideTimer;
};

} // namespace VX
