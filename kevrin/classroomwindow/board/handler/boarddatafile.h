#pragma once

// The ".bs" board data file: a QDataStream (Qt 5.12 format, big-endian) holding the data
// version and the MD5 digest of its decimal text, then the board's items back to back.
// A file is read and checked whole before a board applies any of it.

#include "kevrin/classroomwindow/board/ink/graphevent.h"

#include <QByteArray>
#include <QList>
#include <QString>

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
        BadRecord,     // an ink record that is no segment
        UnknownKind,
        HoldsObjects,  // texts, shapes or stickers, which this board does not load
    };

    // Everything a file holds, in file order.
    struct Content {
        QList<QList<GraphRawWritingWriteEventV2>> strokes;
    };

    // Reads and checks a whole file; content is filled only when the file is sound.
    static Error read(const QString& path, Content* content);
    static Error parse(const QByteArray& bytes, Content* content);

    static void writeHeader(QDataStream& stream);
    // Item kind 0: the record count, then each record field by field.
    static void writeStroke(QDataStream& stream, const QList<GraphRawWritingWriteEventV2>& records);
    // A stream set up as the file is written and read.
    static void prepare(QDataStream& stream);

    // For log lines.
    static QString errorText(Error error);
};

} // namespace VX
