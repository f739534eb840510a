/*
 * Writes board content as a binary stream and reads it back, giving up on the whole file at the
 * first item it cannot accept. The layout is a header of version and digest, then items up to the
 * end, each opened by its kind. Reading runs from the size limit in read to the header check and
 * dispatch in parse, and on to the reader for that kind. Each writer has a reader that takes the
 * same fields in the same order and widths, so the two must change together.
 */
#include "kevrin/classroomwindow/board/handler/boarddatafile.h"

#include "kevrin/classroomwindow/board/sync/boardsyncevents.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>

namespace VX {

namespace {

QByteArray digestOf(qint32 version)
{
    // Covers only the decimal digits of the version, so it identifies the format; the items have
    // no part in it.
    return QCryptographicHash::hash(QByteArray::number(version), QCryptographicHash::Md5);
}

void writeRecord(QDataStream& stream, const GraphRawWritingWriteEventV2& record)
{
    stream << record.type << record.version << record.boardId << record.flag << record.page << record.color
           << record.unitId << record.point1.x << record.point1.y << record.point2.x << record.point2.y
           << record.width << record.reserved;
}

void readRecord(QDataStream& stream, GraphRawWritingWriteEventV2* record)
{
    // Packed fields cannot be read into by reference.
    quint8 type = 0, version = 0, flag = 0, color = 0, width = 0, reserved = 0;
    qint16 boardId = 0, page = 0;
    qint32 unitId = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // The variables' types decide how many bytes are taken: 8 up to the colour, 4 for the unit id,
    // 16 for the two points and 2 at the end, 30 in all.
    stream >> type >> version >> boardId >> flag >> page >> color >> unitId >> x1 >> y1 >> x2 >> y2 >> width
        >> reserved;
    record->type = type;
    record->version = version;
    record->boardId = boardId;
    record->flag = flag;
    record->page = page;
    record->color = color;
    record->unitId = unitId;
    record->point1 = {x1, y1};
    record->point2 = {x2, y2};
    record->width = width;
    record->reserved = reserved;
}

BoardDataFile::Error readStroke(QDataStream& stream, QList<GraphRawWritingWriteEventV2>* records)
{
    qint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok)
        return BoardDataFile::Error::Truncated;
    // The count is checked against the bytes left before memory is reserved for it. Widening to 64
    // bits before multiplying keeps a large count from wrapping to a small product. A count of 0
    // passes and gives an empty stroke.
    const qint64 left = stream.device()->bytesAvailable();
    if (count < 0 || qint64(count) * GraphRawWritingWriteEventV2::Size > left)
        return BoardDataFile::Error::BadCount;
    records->reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        GraphRawWritingWriteEventV2 record;
        readRecord(stream, &record);
        if (stream.status() != QDataStream::Ok)
            return BoardDataFile::Error::Truncated;
        // Only segments of a readable version: anything else would leave as another kind.
        if (record.type != GraphEventWrite || graphRecordLength(record.type, record.version) == 0)
            return BoardDataFile::Error::BadRecord;
        records->append(record);
    }
    return BoardDataFile::Error::None;
}

// The fields every object item starts with, after its kind.
void writeHead(QDataStream& stream, BoardDataFile::ItemKind kind, const BoardSyncEvent& record)
{
    // The kind comes first because parse reads it to choose the reader; readHead therefore starts
    // at the field after it.
    stream << qint32(kind) << quint32(record.to_uid) << record.ver << record.type << record.cw_cmd_type << record.cw_id
           << record.cw_zorder << qint8(record.object_type) << record.z << record.page << record.object_id
           << quint32(record.creator_id);
}

void readHead(QDataStream& stream, BoardSyncEvent* record)
{
    quint32 toUid = 0, creator = 0;
    qint32 ver = 0, type = 0, cmdType = 0, cwId = 0, cwZorder = 0, z = 0;
    qint8 objectType = 0;
    qint16 page = 0, objectId = 0;
    // Fields that are not copied below must still be read, since each extraction moves the stream
    // on to the next one.
    stream >> toUid >> ver >> type >> cmdType >> cwId >> cwZorder >> objectType >> z >> page >> objectId >> creator;
    // What makes the record a board object of its kind is not taken from the file.
    record->ver = ver;
    record->cw_id = cwId;
    record->cw_zorder = cwZorder;
    record->z = z;
    record->page = page;
    record->object_id = objectId;
    record->creator_id = creator;
}

std::shared_ptr<BoardSyncEvent> readText(QDataStream& stream)
{
    auto record = std::make_shared<BoardTextSyncEvent>();
    readHead(stream, record.get());
    // A short read shows only in the stream's status, which readObject tests after this returns.
    stream >> record->pos_x >> record->pos_y >> record->width >> record->height >> record->color >> record->value
        >> record->font_size;
    return record;
}

std::shared_ptr<BoardSyncEvent> readSticker(QDataStream& stream)
{
    auto record = std::make_shared<BoardStickerSyncEvent>();
    readHead(stream, record.get());
    stream >> record->type >> record->color >> record->width >> record->height >> record->pos_x >> record->pos_y;
    return record;
}

BoardDataFile::Error readShape(QDataStream& stream, std::shared_ptr<BoardSyncEvent>* out)
{
    auto record = std::make_shared<BoardShapeSyncEvent>();
    readHead(stream, record.get());
    qint32 count = 0;
    stream >> record->type >> record->width >> record->style >> record->color >> count;
    if (stream.status() != QDataStream::Ok)
        return BoardDataFile::Error::Truncated;
    constexpr int pointBytes = 3 * 4;
    // Both limits are tested before the points are reserved. At 12 bytes a point, a count of 100
    // needs 1200 bytes still in the stream.
    if (count < 0 || count > MaxShapePoints || qint64(count) * pointBytes > stream.device()->bytesAvailable())
        return BoardDataFile::Error::BadCount;
    record->points.reserve(count);
    for (qint32 i = 0; i < count; ++i) {
        BoardShapePoint point;
        stream >> point.p >> point.x >> point.y;
        record->points.append(point);
    }
    // The object type follows from the shape type just read, not from the one in the item's head,
    // which readHead drops: 51 and 52 make a polyline, other values a shape.
    record->object_type = record->type == 51 || record->type == 52 ? BoardObjectPolyline : BoardObjectShape;
    *out = record;
    return BoardDataFile::Error::None;
}

BoardDataFile::Error readObject(QDataStream& stream, qint32 kind, std::shared_ptr<BoardSyncEvent>* out)
{
    if (kind == BoardDataFile::ShapeItem) {
        const BoardDataFile::Error error = readShape(stream, out);
        if (error != BoardDataFile::Error::None)
            return error;
    } else {
        *out = kind == BoardDataFile::TextItem ? readText(stream) : readSticker(stream);
    }
    // Tested before the record check, so that check sees only records whose fields were all read.
    if (stream.status() != QDataStream::Ok)
        return BoardDataFile::Error::Truncated;
    // A text of any length is read: the editor's typing limit is no rule of the file, whose
    // size cap bounds every text.
    // Held to the rules of a received record.
    const BoardRecordCheck check = checkBoardRecord(**out);
    // Any verdict but Accepted becomes BadRecord, which makes parse refuse the whole file.
    return check == BoardRecordCheck::Accepted ? BoardDataFile::Error::None : BoardDataFile::Error::BadRecord;
}

} // namespace

int BoardDataFile::Content::objectCount() const
{
    // Strokes carry no object, so only texts, shapes and stickers count.
    int count = 0;
    for (const Item& item : items)
        count += item.object ? 1 : 0;
    return count;
}

void BoardDataFile::prepare(QDataStream& stream)
{
    // Pins the encoding, so that it does not follow the default of the Qt version in use. Writing
    // and reading both pass through here and thus agree.
    stream.setVersion(StreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
}

// Unlike the item writers, this does not call prepare, so the caller must have prepared the
// stream. The digest goes out as a byte array, a 32-bit length followed by 16 bytes, which parse
// takes apart in the same way.
void BoardDataFile::writeHeader(QDataStream& stream) { stream << DataVersion << digestOf(DataVersion); }

void BoardDataFile::writeStroke(QDataStream& stream, const QList<GraphRawWritingWriteEventV2>& records)
{
    prepare(stream);
    stream << qint32(StrokeItem) << qint32(records.size());
    for (const GraphRawWritingWriteEventV2& record : records)
        writeRecord(stream, record);
}

void BoardDataFile::writeText(QDataStream& stream, const BoardTextSyncEvent& record)
{
    prepare(stream);
    writeHead(stream, TextItem, record);
    stream << record.pos_x << record.pos_y << record.width << record.height << record.color << record.value
           << record.font_size;
}

void BoardDataFile::writeShape(QDataStream& stream, const BoardShapeSyncEvent& record)
{
    prepare(stream);
    writeHead(stream, ShapeItem, record);
    // The cast fixes the count at 32 bits, the width readShape reads, whatever type size()
    // returns.
    stream << record.type << record.width << record.style << record.color << qint32(record.points.size());
    for (const BoardShapePoint& point : record.points)
        stream << point.p << point.x << point.y;
}

void BoardDataFile::writeSticker(QDataStream& stream, const BoardStickerSyncEvent& record)
{
    prepare(stream);
    writeHead(stream, StickerItem, record);
    stream << record.type << record.color << record.width << record.height << record.pos_x << record.pos_y;
}

void BoardDataFile::writeItem(QDataStream& stream, const Item& item)
{
    // The object's actual class decides the format, not the item's kind field. An item without an
    // object fails all three casts and is written as a stroke.
    if (const auto* text = dynamic_cast<const BoardTextSyncEvent*>(item.object.get()))
        writeText(stream, *text);
    else if (const auto* shape = dynamic_cast<const BoardShapeSyncEvent*>(item.object.get()))
        writeShape(stream, *shape);
    else if (const auto* sticker = dynamic_cast<const BoardStickerSyncEvent*>(item.object.get()))
        writeSticker(stream, *sticker);
    else
        writeStroke(stream, item.stroke);
}

BoardDataFile::Error BoardDataFile::read(const QString& path, Content* content)
{
    // Refuses a large file before opening it. A missing file passes this test and ends as
    // CannotOpen below.
    const QFileInfo info(path);
    if (info.exists() && info.size() > MaxFileBytes)
        return Error::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error::CannotOpen;
    // Read at most one byte past the limit, so a file that grew meanwhile is still refused.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes)
        return Error::TooLarge;
    return parse(bytes, content);
}

BoardDataFile::Error BoardDataFile::parse(const QByteArray& bytes, Content* content)
{
    if (bytes.size() < HeaderSize)
        return Error::NoHeader;
    QDataStream stream(bytes);
    prepare(stream);
    qint32 version = 0;
    quint32 digestLength = 0;
    stream >> version >> digestLength;
    const QByteArray expected = digestOf(version);
    // The length is compared before any digest byte is read, and the buffer takes its size from
    // the expected digest rather than from the file.
    if (digestLength != quint32(expected.size()))
        return Error::WrongDigest;
    QByteArray digest(expected.size(), Qt::Uninitialized);
    if (stream.readRawData(digest.data(), digest.size()) != digest.size() || digest != expected)
        return Error::WrongDigest;
    if (stream.atEnd())
        return Error::NoItems;

    // Items gather in a local object, so the caller's content stays untouched when a later item
    // fails.
    Content read;
    while (!stream.atEnd()) {
        qint32 kind = -1;
        stream >> kind;
        // One to three stray bytes after the last item are too few for a kind and end here as
        // Truncated.
        if (stream.status() != QDataStream::Ok)
            return Error::Truncated;
        switch (kind) {
        case StrokeItem: {
            Item item;
            const Error error = readStroke(stream, &item.stroke);
            if (error != Error::None)
                return error;
            read.items.append(item);
            break;
        }
        case TextItem:
        case ShapeItem:
        case StickerItem: {
            Item item;
            item.kind = ItemKind(kind);
            const Error error = readObject(stream, kind, &item.object);
            if (error != Error::None)
                return error;
            read.items.append(item);
            break;
        }
        // Items carry no length of their own, so an unknown kind cannot be skipped to reach the
        // next one.
        default:
            return Error::UnknownKind;
        }
    }
    // With a null content the call only checks the bytes.
    if (content)
        *content = read;
    return Error::None;
}

QString BoardDataFile::errorText(Error error)
{
    switch (error) {
    case Error::None: return QStringLiteral("none");
    case Error::CannotOpen: return QStringLiteral("cannot open");
    case Error::TooLarge: return QStringLiteral("too large");
    case Error::NoHeader: return QStringLiteral("no header");
    case Error::WrongDigest: return QStringLiteral("md5 is invalid");
    case Error::NoItems: return QStringLiteral("no items");
    case Error::Truncated: return QStringLiteral("truncated item");
    case Error::BadCount: return QStringLiteral("record count beyond the file");
    case Error::BadRecord: return QStringLiteral("not a segment record, or an object a board refuses");
    case Error::UnknownKind: return QStringLiteral("type is no support");
    case Error::NoObjectIds: return QStringLiteral("no object ids for its objects");
    }
    return QString();
}

} // namespace VX
