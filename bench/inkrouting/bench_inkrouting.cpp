// Ink records from the room to the boards.
// Part one: 1,000,000 segment records encoded and decoded by their codec, beside a memcpy of
// the packed structs. Part two: 100,000 live records over 20 ready boards through the board
// view manager, beside a plain QHash append of the same bytes. Part three: a history of
// 200,000 segments in 5,000 strokes (10% erased) through synchronizeGraphEvent, beside a
// plain grouping by (board, unique id) in a std::unordered_map; each side in a child
// process of its own, which reports its time and the peak memory it added.
// The boards are the program's layer boards without the layers of later work: what is
// measured is the routing, the decoding and the grouping, not the drawing.

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/ink/graphwritingwriteevent.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/common/canvas/canvasunit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QMultiMap>
#include <QProcess>
#include <QVector>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kCodecRecords = 1000000;
constexpr int kLiveRecords = 100000;
constexpr int kBoards = 20;
constexpr int kHistorySegments = 200000;
constexpr int kHistoryStrokes = 5000;
constexpr int kDrawers = 25;

// The results of the measured loops are added here; as it is volatile, the compiler cannot drop
// those loops as unused work.
volatile qint64 g_sink = 0;

// Builds a repeatable record from its index alone, so both sides of a comparison get the same
// input. For i = 45: board 6, page 0, color 6, unit 2, from (1045, 2315) to (1055, 2325).
VX::GraphRawWritingWriteEventV2 segment(int i)
{
    VX::GraphRawWritingWriteEventV2 record;
    record.boardId = qint16(1 + i % kBoards);
    record.flag = 4;
    record.page = qint16(i % 3);
    record.color = quint8(1 + i % 8);
    record.unitId = 1 + i / 40;
    record.point1 = {1000 + i % 9000, 2000 + (i * 7) % 8000};
    record.point2 = {1010 + i % 9000, 2010 + (i * 7) % 8000};
    record.width = 2;
    return record;
}

double secondsOf(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e9; }

void line(const char* what, double seconds, int count)
{
    std::printf("  %-52s %8.1f ms   %8.1f ns/record\n", what, seconds * 1e3, seconds * 1e9 / count);
}

void codec()
{
    std::printf("Codec: %d segment records\n", kCodecRecords);
    std::vector<VX::GraphRawWritingWriteEventV2> records;
    records.reserve(kCodecRecords);
    for (int i = 0; i < kCodecRecords; ++i)
        records.push_back(segment(i));
    // Allocated before the clock starts and used by both sides. The loops below step by a literal
    // 30, so that number and Size must stay equal.
    std::vector<char> wire(size_t(kCodecRecords) * VX::GraphRawWritingWriteEventV2::Size);

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kCodecRecords; ++i)
        records[size_t(i)].encodeTo(wire.data() + size_t(i) * 30);
    qint64 sum = 0;
    // Summing a decoded field makes each decode's result needed; the reference below sums the same
    // field.
    for (int i = 0; i < kCodecRecords; ++i)
        sum += VX::GraphRawWritingWriteEventV2::decode(wire.data() + size_t(i) * 30, 30)->point2.y;
    const double ours = secondsOf(timer);
    g_sink = g_sink + sum;

    timer.restart();
    for (int i = 0; i < kCodecRecords; ++i)
        std::memcpy(wire.data() + size_t(i) * 30, &records[size_t(i)], 30);
    sum = 0;
    for (int i = 0; i < kCodecRecords; ++i) {
        // The cast to void* tells the compiler that overwriting the object's bytes is intended, as
        // a plain memcpy into a class type can raise a warning.
        VX::GraphRawWritingWriteEventV2 back;
        std::memcpy(static_cast<void*>(&back), wire.data() + size_t(i) * 30, 30);
        sum += back.point2.y;
    }
    const double reference = secondsOf(timer);
    g_sink = g_sink + sum;
    line("encode + decode (codec)", ours, kCodecRecords);
    line("memcpy of the packed structs both ways", reference, kCodecRecords);
    std::printf("  ratio %.2f\n\n", ours / reference);
}

// The returned vector owns the boards, so a caller has to hold it for as long as records are being
// routed to them.
std::vector<std::unique_ptr<VX::LayerBoardView>> readyBoards()
{
    std::vector<std::unique_ptr<VX::LayerBoardView>> views;
    for (int board = 1; board <= kBoards; ++board) {
        auto view = std::make_unique<VX::LayerBoardView>();
        view->resize(960, 540);
        view->setBoardId(qint16(board));
        // Three pages match the page numbers 0 to 2 that segment() gives out.
        view->setPageCount(3);
        views.push_back(std::move(view));
    }
    return views;
}

// Encodes the records and creates the boards before the clock starts, so that only the handling of
// finished byte arrays is timed.
void liveRouting()
{
    std::printf("Live routing: %d records over %d boards\n", kLiveRecords, kBoards);
    QVector<QByteArray> received;
    received.reserve(kLiveRecords);
    for (int i = 0; i < kLiveRecords; ++i) {
        VX::GraphWritingWriteEvent event;
        // Assigns only the base part of the event; the creator is not among what segment() fills
        // in and is set on the next line.
        static_cast<VX::GraphRawWritingWriteEventV2&>(event) = segment(i);
        event.creatorId = 1000 + quint32(i % kDrawers);
        received << event.encode();
    }
    const auto views = readyBoards();
    VX::BoardViewManager* manager = VX::BoardViewManager::getInstance();

    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& record : qAsConst(received))
        manager->handleGraphEvent(record);
    const double ours = secondsOf(timer);

    timer.restart();
    QHash<qint16, QVector<QByteArray>> plain;
    for (const QByteArray& record : qAsConst(received)) {
        qint16 board = 0;
        // The board id is the two bytes at offset 2 of the encoded record. Reading it directly
        // spares the reference a full decode, but ties this line to the record's layout.
        std::memcpy(&board, record.constData() + 2, 2);
        // QByteArray is implicitly shared, so this append takes a reference to the record's bytes
        // and does not copy them.
        plain[board].append(record);
    }
    const double reference = secondsOf(timer);
    g_sink = g_sink + plain.size();
    line("board view manager into ready boards", ours, kLiveRecords);
    line("plain QHash append by board id", reference, kLiveRecords);
    std::printf("  ratio %.2f\n\n", ours / reference);
}

// The history as the room wrapper collects it: by drawer, newest first.
QMultiMap<qint32, QByteArray> history()
{
    QMultiMap<qint32, QByteArray> records;
    const int perStroke = kHistorySegments / kHistoryStrokes;
    for (int stroke = 0; stroke < kHistoryStrokes; ++stroke) {
        const quint32 drawer = 1000 + quint32(stroke % kDrawers);
        for (int s = 0; s < perStroke; ++s) {
            VX::GraphRawWritingWriteEventV2 record = segment(stroke * perStroke + s);
            // Overrides segment()'s unit and board so that all 40 segments of a stroke share them,
            // and no two strokes share both unit and drawer. Stroke 27 gets drawer 1002, unit 2
            // and board 8; stroke 2 has the same drawer but unit 1.
            record.unitId = 1 + stroke / kDrawers;
            record.boardId = qint16(1 + stroke % kBoards);
            // QMultiMap puts the latest value inserted under a key ahead of the earlier ones,
            // which gives the newest-first order within a drawer.
            records.insert(qint32(drawer), record.encode());
        }
        // Picks strokes 3, 13, 23 and so on, 500 of the 5,000. The erase is inserted after its
        // stroke's segments and is therefore met before them when iterating.
        if (stroke % 10 == 3) {
            VX::GraphWritingEraseEvent erase;
            erase.uniqueId = VX::strokeUniqueId(1 + stroke / kDrawers, drawer);
            records.insert(qint32(drawer), erase.encode());
        }
    }
    return records;
}

// Finds the line of /proc/self/status that starts with the field and returns its number: "VmRSS:
// 1234 kB" gives 1234. Returns 0 if the file cannot be opened or has no such line.
qint64 kilobytesOf(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& text : status.readAll().split('\n')) {
        if (text.startsWith(field))
            return text.mid(int(std::strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

struct HistoryEvent {
    VX::GraphRawWritingWriteEventV2 record;
    quint32 creator;
};

// The standard library has no hash for std::pair. The board goes into the top 16 bits, which needs
// a 64-bit size_t; the cast to quint16 keeps a negative board id from spreading over the other
// bits.
struct PairHash {
    size_t operator()(const std::pair<qint16, qint64>& key) const
    {
        return std::hash<qint64>()(key.second) ^ (size_t(quint16(key.first)) << 48);
    }
};

// One side of part three, in a child process: its time and the peak memory it added.
int runHistory(bool reference)
{
    const QMultiMap<qint32, QByteArray> records = history();
    const auto views = reference ? decltype(readyBoards())() : readyBoards();
    // Read once the input and the boards exist, so that their resident memory is not counted as
    // added by the grouping.
    const qint64 before = kilobytesOf("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    if (!reference) {
        VX::BoardViewManager::getInstance()->synchronizeGraphEvent(records);
    } else {
        std::unordered_map<std::pair<qint16, qint64>, std::vector<HistoryEvent>, PairHash> strokes;
        std::unordered_map<qint64, bool> erased;
        for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
            const QByteArray& bytes = it.value();
            if (bytes.at(0) == char(VX::GraphEventErase)) {
                qint64 id = 0;
                std::memcpy(&id, bytes.constData() + 4, 8);
                erased[id] = true;
                continue;
            }
            HistoryEvent event;
            std::memcpy(static_cast<void*>(&event.record), bytes.constData(), 30);
            event.creator = quint32(it.key());
            // The id is computed from unit and creator just as history() does for the erase
            // records, so the two can be matched.
            const qint64 id = VX::strokeUniqueId(event.record.unitId, event.creator);
            strokes[{event.record.boardId, id}].push_back(event);
        }
        // Erased strokes are dropped only after the whole pass, so it does not matter whether an
        // erase came before or after its segments. With 500 strokes of 40 segments erased, 180,000
        // remain.
        size_t kept = 0;
        for (const auto& stroke : strokes)
            kept += erased.count(stroke.first.second) ? 0 : stroke.second.size();
        g_sink = g_sink + qint64(kept);
    }
    const double seconds = secondsOf(timer);
    // VmHWM is the highest resident size since the process began and does not fall when memory is
    // freed, so a second side run in this process would inherit the first one's peak.
    const qint64 peak = kilobytesOf("VmHWM:");
    // The parent splits this line at the space: seconds first, then KiB. Anything else printed to
    // standard output in this mode would break that reading.
    std::printf("%.6f %lld\n", seconds, static_cast<long long>(peak - before));
    return 0;
}

void history(const QString& program)
{
    std::printf("History: %d segments in %d strokes, 10%% erased, %d boards\n", kHistorySegments,
                kHistoryStrokes, kBoards);
    const char* names[] = {"synchronizeGraphEvent into ready boards", "plain grouping in std::unordered_map"};
    double seconds[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
        QProcess child;
        child.start(program, {side == 0 ? QStringLiteral("history") : QStringLiteral("history-reference")});
        // Waits up to ten minutes. A child that does not start, runs out of time or exits with an
        // error ends this part without a ratio.
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::printf("  %s: the child process failed\n", names[side]);
            return;
        }
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        seconds[side] = fields.value(0).toDouble();
        std::printf("  %-52s %8.1f ms   peak +%lld KiB\n", names[side], seconds[side] * 1e3,
                    fields.value(1).toLongLong());
    }
    std::printf("  ratio %.2f\n", seconds[0] / seconds[1]);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which is when the platform plugin is
    // chosen; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VX::setLogMinLevel(VX::LOG_LEVEL_FATAL + 1);
    VX::setCanvasPixelSize(1920, 1080);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    // The child modes return before the other parts, so a child runs just its one side and starts
    // no children itself.
    if (mode == QLatin1String("history"))
        return runHistory(false);
    if (mode == QLatin1String("history-reference"))
        return runHistory(true);
    codec();
    liveRouting();
    history(QCoreApplication::applicationFilePath());
    return 0;
}
