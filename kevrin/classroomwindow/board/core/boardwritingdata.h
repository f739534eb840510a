#pragma once

#include <QColor>
#include <QMetaType>
#include <QPointF>
#include <QtGlobal>

namespace VX {

// A stroke's id across the room: its unit number high, its writer's id zero-extended low.
inline qint64 strokeUniqueId(qint32 unitId, quint32 userId)
{
    return qint64((quint64(quint32(unitId)) << 32) | userId);
}

} // namespace VX

// One drawn segment of ink, in board scene coordinates, as the writing layer announces it
// and as received segments reach it.
struct BoardWritingData {
    enum Flag : quint8 {
        PenWidth = 1,  // width is a pressure-scaled pen width
        Hover = 2,     // a hover position: nothing is drawn
        Smooth = 4,    // drawn smoothed (mouse strokes)
    };

    quint8 flags = 0;
    double width = 0.0;
    QColor color;
    qint32 unitId = 0;
    quint32 userId = 0;
    QPointF from;
    QPointF to;

    qint64 uniqueId() const { return VX::strokeUniqueId(unitId, userId); }
};

Q_DECLARE_METATYPE(BoardWritingData)
