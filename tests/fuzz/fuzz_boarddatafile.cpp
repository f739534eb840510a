// The board data file reader on arbitrary bytes: whatever it takes, written out again,
// reads back as the same items.

#include "kevrin/classroomwindow/board/handler/boarddatafile.h"

#include <QDataStream>

#include <cstddef>
#include <cstdint>

namespace {

// Parses the input as a board data file and, if it is accepted, serializes the items through
// written() and parses that output again. The second parse must succeed with the same number of
// items, and writing its result must give identical bytes.
QByteArray written(const VX::BoardDataFile::Content& content)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    VX::BoardDataFile::prepare(stream);
    VX::BoardDataFile::writeHeader(stream);
    for (const VX::BoardDataFile::Item& item : content.items)
        VX::BoardDataFile::writeItem(stream, item);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    VX::BoardDataFile::Content content;
    if (VX::BoardDataFile::parse(bytes, &content) != VX::BoardDataFile::Error::None)
        return 0;
    // A successful parse promises at least one item, so a file without items has to come back as
    // an error.
    if (content.items.isEmpty())
        __builtin_trap();
    const QByteArray first = written(content);
    VX::BoardDataFile::Content again;
    // Comparing the two written forms covers the item fields without naming them here.
    if (VX::BoardDataFile::parse(first, &again) != VX::BoardDataFile::Error::None
        || again.items.size() != content.items.size() || written(again) != first)
        __builtin_trap();
    return 0;
}
