#pragma once

#include "kevrin/classroomwindow/board/indicator/boardindicator.h"

#include <QColor>
#include <QString>
#include <QTimer>

namespace VX {

// Another member's pen while that member writes: the pen picture of the ink's colour and
// the writer's name, hidden 500 ms after the writer's last segment.
class BoardWritingIndicator : public BoardIndicator {
    Q_OBJECT
public:
    static constexpr int HideDelayMs = 500;
    static constexpr int NameLength = 10;

    BoardWritingIndicator(quint32 userId, BoardLayer* layer);

    QRectF objectRect() const override;
    void paintObject(QPainter* painter) override;
    // A live segment of the writer, drawn or hover: its colour code and scene end point.
    Q_INVOKABLE void showAt(int colorCode, const QPointF& point);

    // At most 10 characters, a longer name cut there and followed by "...".
    static QString shownName(const QString& name);

    QPixmap pixmap() const { return m_pixmap; }
    QString name() const { return m_name; }
    QColor color() const { return m_color; }
    int colorCode() const { return m_colorCode; }
    QTimer* hideTimer() { return &m_hideTimer; }

private:
    QPixmap m_pixmap;
    QString m_name;
    QColor m_color;
    int m_colorCode = 0;
    QTimer m_hideTimer;
};

} // namespace VX
