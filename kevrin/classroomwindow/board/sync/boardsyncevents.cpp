/*
 * Converts positions and sizes between view pixels and the integer units that object records
 * carry, and judges received records before use. Coordinates are truncated into 32 bits, while
 * sizes are held within a non-negative signed 16-bit field. checkBoardRecord switches on
 * object_type, confirms the matching class, then tests shape points or source addresses with the
 * small predicates defined here; boardRecordCheckText turns its verdict into log text. No function
 * keeps state, so they can be called in any order.
 */
#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"

#include "kevrin/common/canvas/canvasunit.h"

#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace VX {

namespace {

// Truncated toward zero; NaN gives 0 and values beyond 32 bits their edge.
qint32 truncated(double value)
{
    // NaN compares false with both bounds, so the clamp below cannot be relied on to remove it,
    // and converting NaN to an integer is undefined.
    if (std::isnan(value))
        return 0;
    constexpr double low = std::numeric_limits<qint32>::min();
    constexpr double high = std::numeric_limits<qint32>::max();
    // The clamp comes before the cast because converting a double outside the 32-bit range is
    // undefined. For example, 3.9 gives 3, -3.9 gives -3 and 1e12 gives 2147483647.
    return qint32(std::trunc(qBound(low, value, high)));
}

int wholePixels(double value) { return truncated(value); }

} // namespace

QPoint pagePointToCanvas(const QPointF& pixels)
{
    // Both coordinates must be negative to skip the conversion: (-1, -1) stays (-1, -1), while
    // (-5, 20) is converted on both axes.
    if (pixels.x() < 0 && pixels.y() < 0)
        return QPoint(truncated(pixels.x()), truncated(pixels.y()));
    return QPoint(truncated(pixelToLogicalX(pixels.x())), truncated(pixelToLogicalY(pixels.y())));
}

QPointF canvasPointToPage(qint32 x, qint32 y)
{
    // Mirrors the test in pagePointToCanvas, so a marker such as (-1, -1) survives the trip in
    // both directions.
    if (x < 0 && y < 0)
        return QPointF(x, y);
    return QPointF(logicalToPixelX(double(x)), logicalToPixelY(double(y)));
}

namespace {

constexpr int kSizeFieldMax = std::numeric_limits<qint16>::max();

// A size field: never negative and never wrapped, held at the field's edge.
qint16 sizeField(int canvasUnits) { return qint16(qBound(0, canvasUnits, kSizeFieldMax)); }

} // namespace

qint16 pixelWidthToCanvas(double width)
{
    // The bound is applied to the pixels and again to the converted value, since the conversion
    // can change the magnitude. A width of -4.2 truncates to -4 and is held at 0; 100000 enters
    // the conversion as 32767.
    return sizeField(pixelToLogicalX(qBound(0, wholePixels(width), kSizeFieldMax)));
}

qint16 pixelHeightToCanvas(double height)
{
    return sizeField(pixelToLogicalY(qBound(0, wholePixels(height), kSizeFieldMax)));
}

QSizeF sizeWithinCanvasFields(const QSizeF& pixels)
{
    // The axis that overshoots its field the most sets one divisor for both, which keeps the
    // proportions. If the larger converted side is 65534, over is 2 and both sides are halved.
    const double over = std::max(pixelToLogicalX(pixels.width()), pixelToLogicalY(pixels.height())) / kSizeFieldMax;
    return over > 1 ? pixels / over : pixels;
}

int canvasWidthToPixels(qint16 width) { return logicalToPixelX(int(width)); }

int canvasHeightToPixels(qint16 height) { return logicalToPixelY(int(height)); }

int mediaPlayPosition(const BoardMultimediaSyncEvent& record)
{
    // A live record with key 0 and pos 500 gives -2, with key 1 it gives 500. A record that is not
    // live gives its pos whatever the key.
    constexpr int keySeek = 1;
    constexpr int unchanged = -2;
    return record.is_live && record.key != keySeek ? unchanged : record.pos;
}

bool mediaAppliesPlayState(const BoardMultimediaSyncEvent& record)
{
    // Only live together with key 0 gives false, so a live seek (key 1) sets the play state as
    // well as the position.
    constexpr int keyInPlace = 0;
    return !(record.is_live && record.key == keyInPlace);
}

// Kinds 1 to 6 are also the two-point kinds below; 51 and 52 are the ones that may carry longer
// point lists.
bool isKnownShapeKind(int kind) { return (kind >= 1 && kind <= 6) || kind == 51 || kind == 52; }

bool isTwoPointShapeKind(int kind) { return kind >= 1 && kind <= 6; }

// The limit counts encoded bytes, not characters: 250 ASCII letters fit, while 84 characters of
// three bytes each make 252 and do not.
bool fitsBoardText(const QString& text) { return text.trimmed().toUtf8().size() <= MaxBoardTextBytes; }

bool isWebAddress(const QString& text)
{
    // Strict parsing leaves the URL invalid for malformed text instead of repairing it as the
    // default tolerant mode would.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

BoardRecordCheck checkBoardRecord(const BoardSyncEvent& record)
{
    // An empty source opens nothing; any other must be a web address.
    const auto source = [](const QString& text) { return text.isEmpty() || isWebAddress(text); };
    // The type number alone is not relied on: where a derived class is needed, a record of another
    // class makes the cast null and ends as UnknownKind before any derived field is read.
    switch (record.object_type) {
    case BoardObjectTag:
        return BoardRecordCheck::TagRecord;
    case BoardObjectText:
        return dynamic_cast<const BoardTextSyncEvent*>(&record) ? BoardRecordCheck::Accepted
                                                                  : BoardRecordCheck::UnknownKind;
    case BoardObjectSticker:
        return dynamic_cast<const BoardStickerSyncEvent*>(&record) ? BoardRecordCheck::Accepted
                                                                     : BoardRecordCheck::UnknownKind;
    case BoardObjectPicture: {
        const auto* picture = dynamic_cast<const BoardPictureSyncEvent*>(&record);
        if (!picture)
            return BoardRecordCheck::UnknownKind;
        return source(picture->path) ? BoardRecordCheck::Accepted : BoardRecordCheck::NotWebAddress;
    }
    case BoardObjectShape:
    case BoardObjectPolyline: {
        const auto* shape = dynamic_cast<const BoardShapeSyncEvent*>(&record);
        if (!shape)
            return BoardRecordCheck::UnknownKind;
        // The kind is tested first because the exact-count rule depends on it. With three points,
        // kind 1 gives WrongPointCount and kind 51 is accepted; with one point, both give
        // TooFewPoints.
        if (!isKnownShapeKind(shape->type))
            return BoardRecordCheck::UnknownShape;
        if (shape->points.size() < 2)
            return BoardRecordCheck::TooFewPoints;
        if (shape->points.size() > MaxShapePoints)
            return BoardRecordCheck::TooManyPoints;
        if (isTwoPointShapeKind(shape->type) && shape->points.size() != 2)
            return BoardRecordCheck::WrongPointCount;
        return BoardRecordCheck::Accepted;
    }
    case BoardObjectAudio:
    case BoardObjectVideo:
    case BoardObjectPlayer: {
        const auto* media = dynamic_cast<const BoardMultimediaSyncEvent*>(&record);
        if (!media)
            return BoardRecordCheck::UnknownKind;
        // The cast is null for media without a cover, and the icon test is then skipped.
        const auto* video = dynamic_cast<const BoardVideoSyncEvent*>(&record);
        if (!source(media->url) || (video && !source(video->icon)))
            return BoardRecordCheck::NotWebAddress;
        return BoardRecordCheck::Accepted;
    }
    default:
        return BoardRecordCheck::UnknownKind;
    }
}

QString boardRecordCheckText(BoardRecordCheck check)
{
    switch (check) {
    case BoardRecordCheck::Accepted: return QStringLiteral("accepted");
    case BoardRecordCheck::TagRecord: return QStringLiteral("id block record");
    case BoardRecordCheck::UnknownKind: return QStringLiteral("unknown object kind");
    case BoardRecordCheck::UnknownShape: return QStringLiteral("unknown shape kind");
    case BoardRecordCheck::TooFewPoints: return QStringLiteral("shape of fewer than two points");
    case BoardRecordCheck::TooManyPoints: return QStringLiteral("shape of too many points");
    case BoardRecordCheck::WrongPointCount: return QStringLiteral("shape of a wrong point count");
    case BoardRecordCheck::NotWebAddress: return QStringLiteral("source is not a web address");
    }
    // Reached only by a value outside the enumerators. Having no default case lets compilers warn
    // about an enumerator without a text.
    return QString();
}

} // namespace VX
