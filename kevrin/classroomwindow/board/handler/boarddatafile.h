#pragma once

// The ".bs" board data file: a QDataStream (Qt 5.12 format, big-endian) holding the data
// version and the MD5 digest of its decimal text, then the board's items back to back.
// A file is read and checked whole before a board applies any of it.

#include "kevrin/classroomwindow/board/ink/graphevent.h"
#include "kevrin/room/basecmd.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QDataStream;

namespace VX {

class BoardDataFile {
public:
    static constexpr qint32 DataVersion = 1;
    static constexpr int StreamVersion = 18; // QDataStream::Qt_5_12
    static constexpr int HeaderSize = 24;
    static constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

    enum ItemKind {
        StrokeItem = 0,
        TextItem = 1,
        ShapeItem = 2,
        StickerItem = 3,
    };

    enum class Error {
        None,
        CannotOpen,
        TooLarge,      // refused unread
        NoHeader,      // shorter than the header
        WrongDigest,
        NoItems,       // a header and nothing to load
        Truncated,     // an item ends before its fields do
        BadCount,      // a record count the rest of the file cannot hold
        BadRecord,     // an ink record that is no segment, or an object a board refuses
        UnknownKind,
        NoObjectIds,   // the room has not granted an id for every object of the file
    };

    // One item: a stroke's records, or the record of a text, shape or sticker.
    struct Item {
        ItemKind kind = StrokeItem;
        QList<GraphRawWritingWriteEventV2> stroke;
        std::shared_ptr<BoardSyncEvent> object;
    };

    // Everything a file holds, in file order.
    struct Content {
        QList<Item> items;
        int objectCount() const;
    };

    // Reads and checks a whole file; content is filled only when the file is sound.
    static Error read(const QString& path, Content* content);
    static Error parse(const QByteArray& bytes, Content* content);

    static void writeHeader(QDataStream& stream);
    // Each item writer sets the stream up as the file is (version and byte order) first, so
    // an item reads back the same wherever it was written.
    // Item kind 0: the record count, then each record field by field.
    static void writeStroke(QDataStream& stream, const QList<GraphRawWritingWriteEventV2>& records);
    // Items 1 to 3: the record's common fields, then its own.
    static void writeText(QDataStream& stream, const BoardTextSyncEvent& record);
    static void writeShape(QDataStream& stream, const BoardShapeSyncEvent& record);
    static void writeSticker(QDataStream& stream, const BoardStickerSyncEvent& record);
    static void writeItem(QDataStream& stream, const Item& item);
    // A stream set up as the file is written and read.
    static void prepare(QDataStream& stream);

    // For log lines.
    static QString errorText(Error error);
};

} // namespace VX
