// The class window's room events.
// Part one: a late joiner's first full sync of 200 coursewares (a meta and a state record
// each) and 5,000 board records spread over them, from OnKVSyncNotify until every view holds
// its state, beside decoding the same values with parseSyncCmd alone. Part two: 200,000 live
// segment records through OnGraphData (widened and queued by the board view manager for
// boards with no view yet), beside the room wrapper's validation of the same records.
// Views are plain courseware bases: what is measured is the decoding and the routing.

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/ink/graphevent.h"
#include "kevrin/classroomwindow/board/manager/boardviewmanager.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/canvas/classroomfactories.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

namespace {

constexpr int kCoursewares = 200;
// Spread by index modulo kCoursewares, so each courseware gets 5,000 / 200 = 25 of them.
constexpr int kBoardRecords = 5000;
constexpr int kInkRecords = 200000;
// Only the full sync is repeated and averaged over these rounds; the live ink is measured in a
// single pass.
constexpr int kRounds = 5;

// Results of the measured loops are added here. Being volatile, it keeps the compiler from
// dropping that work as unused.
volatile qint64 g_sink = 0;

class PlainView : public VX::CoursewareBaseWidget {
public:
    using VX::CoursewareBaseWidget::CoursewareBaseWidget;
};

double secondsOf(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e9; }

// Builds the image by key, so a repeated key would replace the earlier value. With distinct keys
// it holds 200 * 2 + 5,000 + 1 = 5,401 values.
QMap<uint, QByteArray> roomImage()
{
    QMap<uint, QByteArray> image;
    for (int i = 0; i < kCoursewares; ++i) {
        // Ids run from 11 to 210. The board records below and the total state start from the same
        // 11, so the three must change together.
        const quint16 id = quint16(11 + i);
        VX::CoursewareInfo info;
        info.id = id;
        info.zorder = quint16(1 + i);
        info.type = VX::CoursewarePdf;
        info.file_name = QStringLiteral("file-%1.pdf").arg(i);
        info.net_path = QStringLiteral("/drive/file-%1.pdf").arg(i);
        info.original_file_url = QStringLiteral("http://files.example/file-%1.pdf").arg(i);
        image.insert(VX::KVKeyPlan::coursewareMetaKey(id),
                     VX::serializeSyncCmd(VX::CoursewareBaseWidget::metaCommandOf(info)));
        VX::PDFSyncCommand state;
        state.cw_id = id;
        // The same depth as in the meta record. It starts at 1 because firstFullSync counts a
        // view's depth only when it is above 0.
        state.cw_zorder = 1 + i;
        state.page = i % 7;
        image.insert(VX::KVKeyPlan::coursewareStateKey(id), VX::serializeSyncCmd(state));
    }
    for (int i = 0; i < kBoardRecords; ++i) {
        VX::BoardTextSyncEvent text;
        // Records 0, 200, 400 and so on go to courseware 11, and record 4,999 goes to 11 + 199 =
        // 210.
        text.cw_id = 11 + i % kCoursewares;
        // Ids run from 100 to 5,099 and match the number in the record's key. They fit a qint16 up
        // to 32,668 records.
        text.object_id = qint16(100 + i);
        text.creator_id = 20001;
        text.pos_x = 100 * (i % 50);
        text.pos_y = 80 * (i % 40);
        text.value = QStringLiteral("note %1").arg(i);
        image.insert(VX::KVKeyPlan::boardObjectKey(100 + i), VX::serializeSyncCmd(text));
    }
    VX::CWTotalStateSyncCmd total;
    // 211, one above the last id given out.
    total.max_id = 11 + kCoursewares;
    image.insert(VX::KVKeyPlan::kCoursewareTotalStateKey, VX::serializeSyncCmd(total));
    return image;
}

void firstFullSync()
{
    const QMap<uint, QByteArray> image = roomImage();
    std::printf("First full sync: %d coursewares, %d board records (%d values)\n", kCoursewares, kBoardRecords,
                int(image.size()));
    double ours = 0;
    double decode = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A new window each round, so no round starts with the views of the one before. It is
        // built before the timer starts and destroyed after the last reading.
        VX::ClassroomWindow window(0);
        QElapsedTimer timer;
        timer.start();
        window.OnKVSyncNotify(image);
        // Every view holds its state: its depth and its board records.
        int held = 0;
        for (VX::CoursewareBaseWidget* view : window.canvasView()->coursewares())
            held += view->pendingBoardCommandCount() + (view->zOrder() > 0 ? 1 : 0);
        ours += secondsOf(timer);
        g_sink += held;

        timer.start();
        qint64 types = 0;
        for (const QByteArray& value : image)
            types += VX::parseSyncCmd(value)->type;
        decode += secondsOf(timer);
        g_sink += types;
    }
    // The sums become a mean per round in milliseconds; the ratio below needs no division, as both
    // sums cover the same rounds.
    std::printf("  %-46s %8.1f ms\n", "OnKVSyncNotify until the views hold their state", ours * 1e3 / kRounds);
    std::printf("  %-46s %8.1f ms\n", "parseSyncCmd of the same values alone", decode * 1e3 / kRounds);
    std::printf("  ratio %.2f\n", ours / decode);
}

// Encodes all records beforehand, so that neither timed loop in liveInk includes the encoding.
QVector<QByteArray> inkRecords()
{
    QVector<QByteArray> records;
    records.reserve(kInkRecords);
    for (int i = 0; i < kInkRecords; ++i) {
        VX::GraphRawWritingWriteEventV2 segment;
        segment.boardId = qint16(1 + i % 20);
        // Forty consecutive records share a unit: 0 to 39 are unit 1, 40 to 79 unit 2. As the
        // board changes with each record, a unit has two records on each of the 20 boards.
        segment.unitId = 1 + i / 40;
        segment.point1 = {1000 + i % 9000, 2000 + (i * 7) % 8000};
        segment.point2 = {1010 + i % 9000, 2010 + (i * 7) % 8000};
        segment.width = 2;
        QByteArray bytes = segment.encode();
        // Every fourth an older version-1 record.
        if (i % 4 == 0) {
            // The second byte carries the version; it is changed together with the length, so the
            // record is consistent as version 1.
            bytes[1] = 1;
            bytes.truncate(VX::GraphRawWritingWriteEventV2::SizeV1);
        }
        records.append(bytes);
    }
    return records;
}

void liveInk()
{
    const QVector<QByteArray> records = inkRecords();
    std::printf("Live ink: %d segment records\n", kInkRecords);
    VX::ZoneFrameWrapper* wrapper = VX::ZoneFrameWrapper::getInstance();
    QElapsedTimer timer;
    timer.start();
    for (const QByteArray& record : records)
        wrapper->on_graph_data(7, reinterpret_cast<const unsigned char*>(record.constData()), record.size());
    const double validation = secondsOf(timer);

    VX::ClassroomWindow window(0);
    // Room for the whole run, set before the first record arrives, so the limit does not cut the
    // queues short while they are timed.
    VX::BoardViewManager::getInstance()->setPendingLimit(kInkRecords);
    timer.start();
    for (const QByteArray& record : records)
        window.OnGraphData(7, record);
    const double ours = secondsOf(timer);
    int queued = 0;
    // Boards 1 to 20 are exactly those inkRecords writes to; a change to its modulo must be made
    // here too.
    for (int board = 1; board <= 20; ++board)
        queued += VX::BoardViewManager::getInstance()->pendingWriteCount(qint16(board));
    g_sink += queued;
    std::printf("  %-46s %10.0f records/s (%d queued)\n", "OnGraphData", kInkRecords / ours, queued);
    std::printf("  %-46s %10.0f records/s\n", "the room wrapper's validation", kInkRecords / validation);
    // Time over time, so above 1 means OnGraphData is slower than the validation, though the rows
    // above show rates.
    std::printf("  ratio %.2f\n", ours / validation);
    // The manager is reached through getInstance and is not owned by this window, so the queued
    // records are cleared explicitly.
    VX::BoardViewManager::getInstance()->clear();
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin when constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VX::setLogMinLevel(VX::LOG_LEVEL_FATAL);
    VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    // Registered before either part builds a window, so that coursewares of these kinds get a
    // PlainView.
    for (int kind = 1; kind <= 7; ++kind) {
        VX::classroomFactories().coursewareViews.insert(
            kind, [](VX::ClassMode mode, const VX::CoursewareInfo& info, QWidget* parent) {
                return new PlainView(mode, info, parent);
            });
    }
    firstFullSync();
    liveInk();
    std::printf("(%lld)\n", static_cast<long long>(g_sink % 10));
    return 0;
}
