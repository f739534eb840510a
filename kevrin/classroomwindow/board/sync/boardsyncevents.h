#pragma once

// What boards share about the object records of the room's key-value state: how a board
// applies them, positions and sizes in canvas units, the media rule, and the checks a
// received record passes before any board applies it.

#include "kevrin/room/basecmd.h"

#include <QPoint>
#include <QPointF>
#include <QSizeF>
#include <QString>

namespace VX {

// The three ways a board applies records.
enum BoardSyncType {
    BoardSyncRemoveAll = 1, // delete every object of the board from the room
    BoardSyncRemoveOne = 2, // take the object of the key off the board
    BoardSyncApply = 3,     // create or update the object a record describes
};

// Object kinds of a record's object_type.
enum BoardObjectType {
    BoardObjectTag = 0,
    BoardObjectText = 1,
    BoardObjectPicture = 2,
    BoardObjectShape = 3,
    BoardObjectPolyline = 4,
    BoardObjectAudio = 5,
    BoardObjectVideo = 6,
    BoardObjectPlayer = 7,
    BoardObjectSticker = 8,
};

// A point on a page in view pixels as canvas units: each coordinate through the canvas
// conversion of its axis, truncated toward zero. A point with both coordinates negative
// (a marker, not a position) is only truncated. Values beyond 32 bits are held at the edge.
QPoint pagePointToCanvas(const QPointF& pixels);
// Back to view pixels, each coordinate through the conversion of its own axis; a point
// with both negative is left as it is.
QPointF canvasPointToPage(qint32 x, qint32 y);

// Sizes: pixels truncated to whole pixels, then canvas units; held within 0..32767, the
// record's 16-bit field, never wrapped.
qint16 pixelWidthToCanvas(double width);
qint16 pixelHeightToCanvas(double height);
// A size too large for those fields scaled down to the largest that fits, its shape kept.
QSizeF sizeWithinCanvasFields(const QSizeF& pixels);
int canvasWidthToPixels(qint16 width);
int canvasHeightToPixels(qint16 height);

// The play position a received media record sets: its pos, or -2 (leave it) for a live
// record that does not move the slider.
int mediaPlayPosition(const BoardMultimediaSyncEvent& record);
// Whether a received media record sets the play state: not for a live in-place change.
bool mediaAppliesPlayState(const BoardMultimediaSyncEvent& record);

// Shape kinds a shape record may name.
bool isKnownShapeKind(int kind);
constexpr int MaxShapePoints = 10000;
// A box shape, line or arrow is given by exactly two points.
bool isTwoPointShapeKind(int kind);

// A board text holds at most this many bytes of UTF-8 once trimmed.
constexpr int MaxBoardTextBytes = 250;
bool fitsBoardText(const QString& text);

// What a board does with a received record before applying it.
enum class BoardRecordCheck {
    Accepted,
    TagRecord,      // id blocks: no board applies them
    UnknownKind,    // an object_type no board knows
    UnknownShape,   // a shape kind no board draws
    TooFewPoints,   // a shape of fewer than two points
    TooManyPoints,  // a shape beyond MaxShapePoints
    WrongPointCount, // a box shape, line or arrow of other than two points
    NotWebAddress,  // a picture, media or cover source other than an http(s) address
};
BoardRecordCheck checkBoardRecord(const BoardSyncEvent& record);
// For log lines.
QString boardRecordCheckText(BoardRecordCheck check);

// An http or https URL with a host; sources every member may open.
bool isWebAddress(const QString& text);

} // namespace VX
