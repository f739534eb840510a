// Ink records on arbitrary bytes: the decoders of every kind, the widening of received
// segments, and the reading of a room's ink history into boards and strokes.

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/ink/graphhistory.h"
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"

#include <cstddef>
#include <cstdint>

namespace {

// Feeds the same bytes to the ink code in two ways. First they are taken as a single record, tried
// by each decoder through roundTrip() and then widened with a creator id. Then they are cut into
// many short records, filed under drawer numbers and read back as a history of boards and strokes.
// A broken expectation traps through check(), which the fuzzer reports as a crash.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Whatever a decoder takes encodes to bytes it takes again, unchanged.
template <typename Record>
void roundTrip(const char* data, int length)
{
    const std::optional<Record> record = Record::decode(data, length);
    if (!record)
        return;
    // The comparison starts from the encoded form, not from the input, because the input may be
    // longer than the record.
    const QByteArray encoded = record->encode();
    check(encoded.size() == Record::Size);
    const std::optional<Record> again = Record::decode(encoded.constData(), encoded.size());
    check(again && again->encode() == encoded);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const bool quiet = [] {
        VX::setLogMinLevel(VX::LOG_LEVEL_FATAL + 1);
        return true;
    }();
    (void)quiet;
    if (size > 64 * 1024)
        return 0;
    const char* data = reinterpret_cast<const char*>(bytes);
    const int length = int(size);

    // One record.
    const std::optional<VX::GraphEvent> head = VX::GraphEvent::decode(data, length);
    // A decoded head implies that the input is long enough for the whole record of that type and
    // version.
    check(!head || length >= VX::graphRecordLength(head->type, head->version));
    roundTrip<VX::GraphRawWritingWriteEventV2>(data, length);
    roundTrip<VX::GraphWritingEraseEvent>(data, length);
    roundTrip<VX::GraphPointerEvent>(data, length);
    roundTrip<VX::GraphWritingWriteEvent>(data, length);
    const QByteArray record(data, length);
    const QByteArray widened = VX::widenReceivedGraphRecord(0x80000001u, record);
    // Widening gives an empty result exactly when the head does not decode.
    check(widened.isEmpty() == !head);
    if (head && head->type == VX::GraphEventWrite) {
        const auto segment = VX::GraphWritingWriteEvent::decode(widened.constData(), widened.size());
        // A widened write record carries the creator id passed in, and its first 28 bytes are
        // those received.
        check(segment && segment->creatorId == 0x80000001u && widened.left(28) == record.left(28));
    } else if (head) {
        check(widened == record);
    }

    // A history: records of up to 40 bytes, each under one of four drawers.
    QMultiMap<qint32, QByteArray> history;
    // The drawer numbers include 100, which is also the second argument of read() below, and two
    // that are negative as qint32.
    const qint32 drawers[] = {7, 100, qint32(0x80000002u), -1};
    int at = 0;
    while (at + 2 <= length) {
        // Two bytes describe each record: 42 and 5 give length 42 % 41 = 1 and drawer 5 % 4 = 1,
        // which is 100. The length is then cut to the bytes that remain, so the last record may be
        // short.
        const int recordLength = quint8(data[at]) % 41;
        const qint32 drawer = drawers[quint8(data[at + 1]) % 4];
        at += 2;
        const int taken = qMin(recordLength, length - at);
        history.insert(drawer, QByteArray(data + at, taken));
        at += taken;
    }
    const VX::GraphHistory read = VX::GraphHistory::read(history, 100);
    check(read.highestOwnUnit >= 0);
    int segments = 0;
    for (auto board = read.boards.constBegin(); board != read.boards.constEnd(); ++board) {
        check(!board.value().isEmpty());
        for (const VX::GraphWritingWriteEvent& event : board.value())
            check(event.boardId == board.key() && event.type == VX::GraphEventWrite);
        int grouped = 0;
        for (const QList<VX::GraphWritingWriteEvent>& stroke : VX::GraphHistory::strokes(board.value(), {})) {
            check(!stroke.isEmpty());
            for (const VX::GraphWritingWriteEvent& event : stroke)
                check(event.uniqueId() == stroke.first().uniqueId());
            grouped += stroke.size();
        }
        // Grouping into strokes must keep the number of segments: none lost, none counted twice.
        check(grouped == board.value().size());
        segments += grouped;
    }
    // An inequality, because a history record may be neither a segment nor counted as dropped.
    check(segments + read.dropped <= history.size());
    return 0;
}
