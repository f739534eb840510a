/*
 * Turns a live scene, stored object records or an ink history into UTF-8 text that can be compared
 * byte for byte. The three entry points do not depend on each other; each collects its lines and
 * hands them to joinSorted(). Scene items are told apart by casts, object records are parsed,
 * stripped of their id and stacking value and serialised again, and ink records are replayed in
 * order, so that writes extend a stroke and erases drop it. No state is kept between calls.
 */
#include "boardcanonical.h"

#include "kevrin/classroomwindow/board/core/boardwritingdata.h"
#include "kevrin/classroomwindow/board/ink/graphevent.h"
#include "kevrin/classroomwindow/board/object/boardshapeobject.h"
#include "kevrin/classroomwindow/board/object/boardstandardobject.h"
#include "kevrin/classroomwindow/board/object/boardstickerobject.h"
#include "kevrin/classroomwindow/board/object/boardtextobject.h"
#include "kevrin/classroomwindow/board/writing/boardabstractwritingunit.h"
#include "kevrin/room/basecmd.h"
#include "kevrin/room/synctypeconvert.h"

#include <QGraphicsScene>
#include <QMap>
#include <QStringList>

#include <algorithm>

namespace BoardCanonical {

namespace {

// Two fixed decimals keep tiny floating-point differences out of the text: 1.0 and 1.004 both read
// 1.00.
QString number(qreal value) { return QString::number(value, 'f', 2); }

QString point(const QPointF& p) { return number(p.x()) + QLatin1Char(',') + number(p.y()); }

// Each element is its type number and its point, so a move to (1, 2) and a line to (3, 4.5) read
// "0:1.00,2.00 1:3.00,4.50". A cubic curve takes three elements.
QString pathText(const QPainterPath& path)
{
    QStringList elements;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        elements << QString::number(int(e.type)) + QLatin1Char(':') + point(QPointF(e.x, e.y));
    }
    return elements.join(QLatin1Char(' '));
}

QString common(const QGraphicsItem* item)
{
    // isVisible() is also false when a parent is hidden, while opacity() is the item's own value
    // without its parents' share.
    return QStringLiteral("visible=%1 opacity=%2").arg(item->isVisible()).arg(number(item->opacity()));
}

QString objectText(const VX::BoardStandardObject* object)
{
    // The class name comes from the meta-object, so it is that of the actual derived class. Each
    // part ends in a space, ready for the next one.
    QString text = QStringLiteral("object %1 creator=%2 position=%3 ")
                       .arg(QString::fromLatin1(object->metaObject()->className()))
                       .arg(object->creatorId())
                       .arg(point(object->position()));
    if (const auto* shape = qobject_cast<const VX::BoardShapeObject*>(object)) {
        QStringList points;
        for (const QPointF& p : shape->points())
            points << point(p);
        text += QStringLiteral("shape=%1 width=%2 style=%3 color=%4 points=%5 ")
                    .arg(shape->shapeType())
                    .arg(shape->penWidth())
                    .arg(shape->lineStyle())
                    .arg(shape->penColor().name(QColor::HexArgb), points.join(QLatin1Char(' ')));
    } else if (const auto* sticker = qobject_cast<const VX::BoardStickerObject*>(object)) {
        text += QStringLiteral("sticker=%1 color=%2 size=%3 ")
                    .arg(sticker->stickerKind())
                    .arg(sticker->stickerColor().name(QColor::HexArgb),
                         point(QPointF(sticker->stickerSize().width(), sticker->stickerSize().height())));
    } else if (const auto* textObject = qobject_cast<const VX::BoardTextObject*>(object)) {
        text += QStringLiteral("text=\"%1\" color=%2 pixels=%3 ")
                    .arg(textObject->text(), textObject->textColor().name(QColor::HexArgb))
                    .arg(textObject->pixelSize());
    } else {
        // Other kinds are told apart by class name and by the bottom right corner of their bounds,
        // in the item's own coordinates.
        text += QStringLiteral("box=%1 ").arg(point(object->boundingRect().bottomRight()));
    }
    return text + common(object);
}

// Sorting makes the result independent of stacking, map or input order. Equal lines are all kept,
// so a duplicate item still shows as a difference.
QByteArray joinSorted(QStringList lines)
{
    std::sort(lines.begin(), lines.end());
    return lines.join(QLatin1Char('\n')).toUtf8();
}

} // namespace

// A null scene gives the same empty result as a scene without board items.
QByteArray board(const QGraphicsScene* scene)
{
    QStringList lines;
    if (!scene)
        return QByteArray();
    for (const QGraphicsItem* item : scene->items()) {
        // Null for items that are not QGraphicsObjects; both casts below then fail and the item is
        // passed over.
        const QGraphicsObject* object = const_cast<QGraphicsItem*>(item)->toGraphicsObject();
        if (const auto* unit = qobject_cast<const VX::BoardAbstractWritingUnit*>(object)) {
            lines << QStringLiteral("stroke creator=%1 width=%2 color=%3 path=%4 %5")
                         .arg(unit->creatorId())
                         .arg(number(unit->penWidth()))
                         .arg(unit->penColor().name(QColor::HexArgb), pathText(unit->strokePath()), common(unit));
        } else if (const auto* standard = qobject_cast<const VX::BoardStandardObject*>(object)) {
            lines << objectText(standard);
        }
    }
    return joinSorted(lines);
}

QByteArray objectEntries(const QList<QByteArray>& values)
{
    QStringList lines;
    for (const QByteArray& value : values) {
        const std::shared_ptr<VX::BaseCmd> parsed = VX::parseSyncCmd(value);
        // Borrowed from `parsed`, which must outlive it. The cast also gives null when nothing was
        // parsed.
        auto* record = dynamic_cast<VX::BoardSyncEvent*>(parsed.get());
        if (!record) {
            // Kept as hex instead of dropped, so that such a value still counts in a comparison.
            lines << QStringLiteral("unreadable %1").arg(QString::fromLatin1(value.toHex()));
            continue;
        }
        record->object_id = 0;
        record->z = 0;
        lines << QString::fromUtf8(VX::serializeSyncCmd(*record));
    }
    return joinSorted(lines);
}

// Replays the history once. Two writes of stroke A, one of B and then an erase of A leave a single
// line, for B.
QByteArray standingStrokes(const QList<QPair<quint32, QByteArray>>& history)
{
    // By unique id, each stroke's records with the unit id cleared, in history order.
    QMap<qint64, QPair<quint32, QStringList>> strokes;
    QStringList other;
    for (const auto& entry : history) {
        const QByteArray& bytes = entry.second;
        const std::optional<VX::GraphEvent> head = VX::GraphEvent::decode(bytes.constData(), bytes.size());
        if (head && head->type == VX::GraphEventWrite) {
            const auto record = VX::GraphRawWritingWriteEventV2::decode(bytes.constData(), bytes.size());
            // A hover position draws nothing.
            if (!record || (record->flag & BoardWritingData::Hover))
                continue;
            // Taken from the record before its unit id is cleared below, because erase records
            // name strokes by this id.
            const qint64 id = VX::strokeUniqueId(record->unitId, entry.first);
            VX::GraphRawWritingWriteEventV2 cleared = *record;
            cleared.unitId = 0;
            // The first record of a stroke creates its entry; later ones append to it.
            auto& stroke = strokes[id];
            stroke.first = entry.first;
            stroke.second << QString::fromLatin1(cleared.encode().toHex());
        } else if (head && head->type == VX::GraphEventErase) {
            if (const auto erase = VX::GraphWritingEraseEvent::decode(bytes.constData(), bytes.size())) {
                // The record is packed: its field is copied before a reference binds to it.
                const qint64 id = erase->uniqueId;
                // Erasing an id that is not there does nothing, and a later write with the same id
                // starts a new entry.
                strokes.remove(id);
            }
        } else if (head) {
            // Records of other types are listed whole with their sender, and erases do not touch
            // them.
            other << QStringLiteral("record %1 from %2").arg(QString::fromLatin1(bytes.toHex())).arg(entry.first);
        }
    }
    QStringList lines = other;
    // The map key stays out of the line, since it is derived from the unit id.
    for (const auto& stroke : qAsConst(strokes))
        lines << QStringLiteral("stroke %1 %2").arg(stroke.first).arg(stroke.second.join(QLatin1Char(' ')));
    return joinSorted(lines);
}

} // namespace BoardCanonical
