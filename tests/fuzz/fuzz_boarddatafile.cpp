// The board data file reader on arbitrary bytes: whatever it takes, written out again,
// reads back as the same strokes.

#include "kevrin/classroomwindow/board/handler/boarddatafile.h"

#include <QDataStream>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    VX::BoardDataFile::Content content;
    if (VX::BoardDataFile::parse(bytes, &content) != VX::BoardDataFile::Error::None)
        return 0;
    if (content.strokes.isEmpty())
        __builtin_trap();

    QByteArray written;
    {
        QDataStream stream(&written, QIODevice::WriteOnly);
        VX::BoardDataFile::prepare(stream);
        VX::BoardDataFile::writeHeader(stream);
        for (const auto& stroke : content.strokes)
            VX::BoardDataFile::writeStroke(stream, stroke);
    }
    VX::BoardDataFile::Content again;
    if (VX::BoardDataFile::parse(written, &again) != VX::BoardDataFile::Error::None
        || again.strokes.size() != content.strokes.size())
        __builtin_trap();
    for (int i = 0; i < content.strokes.size(); ++i) {
        if (again.strokes.at(i).size() != content.strokes.at(i).size())
            __builtin_trap();
        for (int j = 0; j < content.strokes.at(i).size(); ++j) {
            if (again.strokes.at(i).at(j).encode() != content.strokes.at(i).at(j).encode())
                __builtin_trap();
        }
    }
    return 0;
}
