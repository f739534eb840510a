#include "kevrin/classroomwindow/board/handler/boarddatafile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileInfo>

namespace VX {

namespace {

QByteArray digestOf(qint32 version)
{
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

} // namespace

void BoardDataFile::prepare(QDataStream& stream)
{
    stream.setVersion(StreamVersion);
    stream.setByteOrder(QDataStream::BigEndian);
}

void BoardDataFile::writeHeader(QDataStream& stream) { stream << DataVersion << digestOf(DataVersion); }

void BoardDataFile::writeStroke(QDataStream& stream, const QList<GraphRawWritingWriteEventV2>& records)
{
    stream << qint32(StrokeItem) << qint32(records.size());
    for (const GraphRawWritingWriteEventV2& record : records)
        writeRecord(stream, record);
}

BoardDataFile::Error BoardDataFile::read(const QString& path, Content* content)
{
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
    if (digestLength != quint32(expected.size()))
        return Error::WrongDigest;
    QByteArray digest(expected.size(), Qt::Uninitialized);
    if (stream.readRawData(digest.data(), digest.size()) != digest.size() || digest != expected)
        return Error::WrongDigest;
    if (stream.atEnd())
        return Error::NoItems;

    Content read;
    while (!stream.atEnd()) {
        qint32 kind = -1;
        stream >> kind;
        if (stream.status() != QDataStream::Ok)
            return Error::Truncated;
        switch (kind) {
        case StrokeItem: {
            QList<GraphRawWritingWriteEventV2> records;
            const Error error = readStroke(stream, &records);
            if (error != Error::None)
                return error;
            read.strokes.append(records);
            break;
        }
        case TextItem:
        case ShapeItem:
        case StickerItem:
            return Error::HoldsObjects;
        default:
            return Error::UnknownKind;
        }
    }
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
    case Error::BadRecord: return QStringLiteral("not a segment record");
    case Error::UnknownKind: return QStringLiteral("type is no support");
    case Error::HoldsObjects: return QStringLiteral("holds objects");
    }
    return QString();
}

} // namespace VX
