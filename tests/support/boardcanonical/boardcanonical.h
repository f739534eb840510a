#pragma once

// Board state as canonical text: what is on a board, what the room stores of it. Content
// only, one line per item, lines sorted: the ids that re-creating an item renews (stroke
// unit ids, object ids, room keys) and the stacking values are left out, so an item taken
// away and brought back compares equal to itself.

#include <QByteArray>
#include <QList>
#include <QPair>

class QGraphicsScene;

namespace BoardCanonical {

// Every stroke and every board object of the scene: kind, creator, geometry in the item's
// layer, style, content, visibility and opacity.
QByteArray board(const QGraphicsScene* scene);

// Object records as the room stores them (the values of its key-value entries).
QByteArray objectEntries(const QList<QByteArray>& values);

// The strokes an ink history leaves standing: (sender, record) in history order; write
// records gathered by stroke (hover positions draw none), erase records take strokes away.
QByteArray standingStrokes(const QList<QPair<quint32, QByteArray>>& history);

} // namespace BoardCanonical
