// Coursewares opened, followed and rebuilt through the room's key-value store: the local
// client in our in-process room opens files and applies what a driven member writes; a late
// joiner rebuilds tabs, front courseware, counters and id range from its first full sync.
// Courseware views are stand-ins.

#include "apitestserver.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "windowtestsupport.h"

#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/common/canvas/coursewarecounters.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"

#include <QPointer>

#include <memory>

using ClassroomTest::settle;
using VX::CanvasView;
using VX::ClassroomWindow;
using VX::Test::LogCapture;

namespace {

// The local member's uid. It is also the creator id put on some of the board records in
// lateJoinerRebuilds(), which is how that client finds its own objects again.
constexpr uint kLocalUid = 700;
// Goes both to the in-process room and into the course's room_id, so the window enters the very
// room the driver holds.
constexpr uint kRoomId = 9292;
constexpr uint kTeacher = 9;
constexpr uint kPeer = 31;
const char kTicket[] = "ticket-courseware";

// With the default argument both the net path and the origin url stay empty, and the room then
// opens with the main board and no main courseware. A path such as "/course/lesson.pdf" adds one.
VX::CourseInfo course(const QString& mainNetPath = QString())
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("c-cw");
    c.room_id = kRoomId;
    c.course_name = QStringLiteral("Coursewares");
    c.host_uid = kTeacher;
    c.mate_info.net_path = mainNetPath;
    c.mate_info.origin_url = mainNetPath.isEmpty() ? QString() : QStringLiteral("http://files/main.pdf");
    return c;
}

// Builds what a local open request carries. Every call draws a new id and a new depth from the
// shared counters, so two calls for the same file differ in both. The reopen test depends on that:
// a match there cannot come from the id.
VX::CoursewareInfo file(const QString& name, const QString& netPath, const QString& url)
{
    VX::CoursewareInfo info;
    info.id = VX::nextCoursewareId();
    info.zorder = VX::nextZOrder();
    info.uid = kLocalUid;
    // The type is taken from the name's ending. A name without one, such as "notes", gives a kind
    // that HandleCWOpen() refuses.
    info.type = CanvasView::coursewareTypeOfFile(name);
    info.file_name = name;
    info.net_path = netPath;
    info.original_file_url = url;
    return info;
}

QByteArray metaBytes(quint16 id, int type, quint16 zorder, const QString& name, const QString& netPath,
                     quint32 flags = 0, const QString& url = QString())
{
    VX::CoursewareInfo info = ClassroomTest::courseware(id, type, zorder, name, flags);
    info.net_path = netPath;
    info.original_file_url = url.isEmpty() ? QStringLiteral("http://files") + netPath : url;
    return VX::serializeSyncCmd(VX::CoursewareBaseWidget::metaCommandOf(info));
}

// A state record in which the depth is what the tests look at; the page is fixed at 2. It is also
// used for the deck with id 12 and for id 99, which has no meta record at all.
QByteArray pdfState(quint16 id, quint16 zorder)
{
    VX::PDFSyncCommand state;
    state.cw_id = id;
    state.cw_zorder = zorder;
    state.page = 2;
    return VX::serializeSyncCmd(state);
}

// One text object on a board. The courseware id inside the record says where the object belongs,
// and the creator says whose id range it counts towards.
QByteArray boardObject(quint16 cw, qint16 objectId, quint32 creator)
{
    VX::BoardTextSyncEvent text;
    text.cw_id = cw;
    text.object_id = objectId;
    text.creator_id = creator;
    text.value = QStringLiteral("x");
    return VX::serializeSyncCmd(text);
}

// A claim on the object ids from base to limit for one creator. It is stored like a board object,
// with the base as its own object id.
QByteArray tag(quint16 cw, int base, int limit, quint32 creator)
{
    VX::BoardTagSyncEvent claim;
    claim.cw_id = cw;
    // The object id field has 16 signed bits, while base is an int; a base above 32767 would come
    // out negative here.
    claim.object_id = qint16(base);
    claim.creator_id = creator;
    claim.base = base;
    claim.limit = limit;
    return VX::serializeSyncCmd(claim);
}

// The tests compare this list element by element, so they also check that the ids come in
// ascending order.
QList<quint16> ids(const CanvasView* canvas) { return canvas->coursewares().keys(); }

} // namespace

// Each test makes its room with openRoom(), optionally fills it, and then calls enter(). The peer
// kPeer serves as the observer: what it received is read back through writes() and lastMeta().
// Records that imitate other members are written through the driver and not through the canvas.
class TestCoursewareSync : public QObject {
    Q_OBJECT

private:
    // Started once and shared by the tests, unlike the room, which each test makes anew.
    ClassroomTest::Services m_services;
    std::unique_ptr<VX::Test::OrvixDriver> m_room;

    // Has to run before enter(), because it creates the room and fixes the local member's
    // identity. A failed check in here returns from this helper, not from the test that called it.
    void openRoom(uint identity)
    {
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, identity);
        // Another host, who writes courseware records too.
        QCOMPARE(m_room->join(kPeer, OrvixSdk::IDENTITY_ASSISTANT), 0);
        // The room gets one teacher: the local member or kTeacher. Tests in which the local member
        // teaches therefore have to write foreign records as kPeer.
        if (identity != OrvixSdk::IDENTITY_TEACHER)
            QCOMPARE(m_room->join(kTeacher, OrvixSdk::IDENTITY_TEACHER), 0);
    }

    // Returns null if no window came up or its canvas had no first sync within five seconds.
    // Callers have to check the result before they use the canvas.
    CanvasView* enter(const VX::CourseInfo& info = course())
    {
        ClassroomWindow::EnterRoom(info, QString::fromLatin1(kTicket), false);
        ClassroomWindow* window = ClassroomWindow::currentWindow();
        if (!window)
            return nullptr;
        // The canvas learns the room's content through the first full sync. Before that, its tabs
        // and the counters say nothing about what the room holds.
        if (!QTest::qWaitFor([window] { return window->canvasView()->isSynced(); }, 5000))
            return nullptr;
        settle();
        return window->canvasView();
    }

    // What the driven peer saw written (set: the value; deleted: empty) under each key, in order.
    QList<QPair<quint32, QByteArray>> writes()
    {
        QList<QPair<quint32, QByteArray>> seen;
        // The operation kind is in a, the key in b and the value in bytes. The list holds what
        // came from other members too: after the teacher deletes a key, that deletion is one entry
        // here.
        for (const OrvixSdk::RoomEvent& event : m_room->member(kPeer)->received(OrvixSdk::RoomEventKind::KVOp))
            seen << qMakePair(quint32(event.b),
                              event.a == OrvixSdk::KV_OPERATION_SET ? QByteArray::fromStdString(event.bytes) : QByteArray());
        return seen;
    }

    // Walks the whole list and keeps overwriting the result, so the newest meta record of the id
    // wins. Null means that none has arrived yet, which lets QTRY_VERIFY poll it.
    std::shared_ptr<VX::CWMetaSyncCmd> lastMeta(quint16 id)
    {
        std::shared_ptr<VX::CWMetaSyncCmd> meta;
        for (const auto& write : writes()) {
            // Deletions have an empty value and are skipped. The record of a courseware closed
            // since can therefore still be returned, and a removal has to be looked for in
            // writes().
            if (write.first == VX::KVKeyPlan::coursewareMetaKey(id) && !write.second.isEmpty())
                meta = std::dynamic_pointer_cast<VX::CWMetaSyncCmd>(VX::parseSyncCmd(write.second));
        }
        return meta;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.startAnsweringEmpty());
    }

    void cleanupTestCase() { m_services.stop(); }

    // The id range and the captured log outlive a single test. Both are emptied here, as later
    // checks expect no range at the start or count log lines exactly.
    void init()
    {
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000000"), QStringLiteral("Amy")));
        ClassroomTest::installStandInViews();
        VX::BoardGlobalData::getInstance()->reset();
        LogCapture::clear();
    }

    void cleanup()
    {
        ClassroomTest::endClass(m_room);
        ClassroomTest::clearFactories();
        VX::UserConfig::DestroyInstance();
    }

    // With nothing in the room, a teacher's client creates the main records itself: the board as
    // id 1 and the course's main file as id 2, which ends up in front.
    void emptyRoomGetsMainBoardAndMainCourseware()
    {
        openRoom(OrvixSdk::IDENTITY_TEACHER);
        CanvasView* canvas = enter(course(QStringLiteral("/course/lesson.pdf")));
        QVERIFY(canvas);
        QCOMPARE(ids(canvas), (QList<quint16>{1, 2}));
        QCOMPARE(canvas->coursewares().value(1)->coursewareInfo().flags, quint32(1));
        QCOMPARE(canvas->coursewares().value(1)->fileName(), ClassroomTest::text("IDS_WHITE_BOARD"));
        QCOMPARE(canvas->coursewares().value(2)->coursewareType(), int(VX::CoursewarePdf));
        QCOMPARE(canvas->currentCourseware(), canvas->coursewares().value(2));
        // Waits for both records before the lines below dereference them, since lastMeta() gives
        // null until the peer has seen the write.
        QTRY_VERIFY(lastMeta(1) && lastMeta(2));
        // Flag 1 marks the main board and flag 2 the main courseware, in the written record as in
        // the view.
        QCOMPARE(lastMeta(1)->cw_flags, 1);
        QCOMPARE(lastMeta(2)->cw_flags, 2);
        QCOMPARE(lastMeta(2)->cw_netpath, QStringLiteral("/course/lesson.pdf"));
        // course() supplies no file name; this one is the last part of the net path.
        QCOMPARE(lastMeta(2)->cw_name, QStringLiteral("lesson.pdf"));
        // A teacher with no ids of its own asks the room for a block and claims it.
        QTRY_VERIFY(VX::BoardGlobalData::getInstance()->hasIdRange());
    }

    // Goes through the ways a repeated open can end: back to the existing tab, replacement of the
    // tab, reuse of the web view, or refusal.
    void openCloseAndReopen()
    {
        openRoom(OrvixSdk::IDENTITY_TEACHER);
        CanvasView* canvas = enter();
        QVERIFY(canvas);
        m_room->member(kPeer)->clear();

        // A document opens as a tab: its meta record and the counter are written.
        const VX::CoursewareInfo a = file(QStringLiteral("a.pdf"), QStringLiteral("/d/a.pdf"), QStringLiteral("http://f/a1"));
        // The tab is there as soon as the call returns, while its record reaches the peer later.
        // This is why the view is checked directly and the record with a retry.
        QVERIFY(canvas->HandleCWOpen(a));
        QTRY_VERIFY(lastMeta(a.id));
        QCOMPARE(lastMeta(a.id)->cw_ori_url, QStringLiteral("http://f/a1"));
        QCOMPARE(canvas->currentCourseware()->coursewareId(), a.id);
        // Marks how far the peer's list had grown, so that the deletion looked for further down is
        // one made after the first open.
        const int afterFirst = writes().size();

        // The same file again only goes back to its tab.
        canvas->switchToCourseware(canvas->coursewares().value(1));
        // The board was put in front just before, so coming back to a.id is a real switch. The
        // request has a fresh id, yet the tab found is the old one.
        QVERIFY(canvas->HandleCWOpen(file(QStringLiteral("a.pdf"), QStringLiteral("/d/a.pdf"), QStringLiteral("http://f/a1"))));
        QCOMPARE(canvas->currentCourseware()->coursewareId(), a.id);
        settle();
        // The main board and a.pdf; the repeated request added no third tab.
        QCOMPARE(canvas->coursewares().size(), 2);

        // The same net path at another address: the old tab goes with its record, a new one opens.
        const VX::CoursewareInfo a2 = file(QStringLiteral("a.pdf"), QStringLiteral("/d/a.pdf"), QStringLiteral("http://f/a2"));
        // Both the net path and the url have to match for a tab to be reused. Here the url went
        // from a1 to a2, so the old content must not be shown again.
        QVERIFY(canvas->HandleCWOpen(a2));
        QVERIFY(!canvas->coursewares().contains(a.id));
        QVERIFY(canvas->coursewares().contains(a2.id));
        QTRY_VERIFY(lastMeta(a2.id));
        const QList<QPair<quint32, QByteArray>> later = writes().mid(afterFirst);
        // An empty value stands for a deleted key. This check does not retry, so it also expects
        // the old record's deletion to have reached the peer by the time the new record has.
        QVERIFY(later.contains(qMakePair(VX::KVKeyPlan::coursewareMetaKey(a.id), QByteArray())));

        // One web courseware at a time.
        canvas->onWebCoursewareSelected(QStringLiteral("http://web/one"), QStringLiteral("One"));
        const quint16 web = canvas->currentCourseware()->coursewareId();
        QCOMPARE(canvas->currentCourseware()->coursewareType(), int(VX::CoursewareHtml));
        canvas->onWebCoursewareSelected(QStringLiteral("http://web/two"), QStringLiteral("Two"));
        // The second address is loaded into the existing web view, which keeps its id; no further
        // id is taken.
        QCOMPARE(canvas->currentCourseware()->coursewareId(), web);
        int webCount = 0;
        // The comparison adds 1 for a web view and 0 for another kind.
        for (VX::CoursewareBaseWidget* view : canvas->coursewares())
            webCount += view->coursewareType() == VX::CoursewareHtml;
        QCOMPARE(webCount, 1);

        // An unknown kind opens nothing.
        QVERIFY(!canvas->HandleCWOpen(file(QStringLiteral("notes"), QStringLiteral("/d/notes"), QStringLiteral("http://f/n"))));
    }

    // The local member is a student here and only follows. The records come from the teacher, and
    // the last check makes sure that following does not cause writes of its own.
    void followsWhatAMemberWrites()
    {
        openRoom(OrvixSdk::IDENTITY_STUDENT);
        CanvasView* canvas = enter();
        QVERIFY(canvas);
        // Depths below are given relative to this one, because the counter's value depends on what
        // was opened before.
        const quint16 z = VX::currentZOrder();

        // A member opens a document: the same view under the same id, in front.
        QCOMPARE(m_room->kvSet(kTeacher, VX::KVKeyPlan::coursewareMetaKey(21),
                               metaBytes(21, VX::CoursewarePdf, z + 1, "d.pdf", "/d/d.pdf")),
                 0);
        QTRY_VERIFY(canvas->coursewares().contains(21));
        QCOMPARE(canvas->currentCourseware()->coursewareId(), quint16(21));
        // The local counters are raised to the values in the record, so that ids and depths handed
        // out here later do not repeat those of the room.
        QCOMPARE(VX::currentCoursewareId(), quint16(21));
        QCOMPARE(VX::currentZOrder(), quint16(z + 1));

        // A record behind the front stays behind, with a warning.
        QCOMPARE(m_room->kvSet(kTeacher, VX::KVKeyPlan::coursewareMetaKey(15),
                               metaBytes(15, VX::CoursewarePdf, 1, "e.pdf", "/d/e.pdf")),
                 0);
        QTRY_VERIFY(canvas->coursewares().contains(15));
        QCOMPARE(canvas->currentCourseware()->coursewareId(), quint16(21));
        // Id 15 is below the counter at 21, and depth 1 is below z + 1. Each counter gives its own
        // warning, and the courseware is opened all the same.
        QCOMPARE(LogCapture::count(QStringLiteral("Handle cw meta data exception, cw id not max!!")), 1);
        QCOMPARE(LogCapture::count(QStringLiteral("Handle cw meta data exception, zorder id not max!!")), 1);

        // A state record with a higher depth brings it to the front.
        QCOMPARE(m_room->kvSet(kTeacher, VX::KVKeyPlan::coursewareStateKey(15), pdfState(15, z + 5)), 0);
        // Courseware 15 rises from depth 1 to z + 5 and so passes 21, which stands at z + 1. Only
        // the state record was written; the meta record still says 1.
        QTRY_COMPARE(canvas->currentCourseware()->coursewareId(), quint16(15));
        QCOMPARE(canvas->currentCourseware()->zOrder(), quint16(z + 5));

        // The member closes it: its key goes and so does the view, nothing is written here.
        m_room->member(kPeer)->clear();
        QCOMPARE(m_room->kvDelete(kTeacher, VX::KVKeyPlan::coursewareStateKey(15)), 0);
        QTRY_VERIFY(!canvas->coursewares().contains(15));
        // Of the coursewares left, 21 has the greatest depth, z + 1, so it becomes the front one
        // again.
        QCOMPARE(canvas->currentCourseware()->coursewareId(), quint16(21));
        settle();
        // The single entry is the teacher's own deletion. A client that answered by deleting or
        // rewriting something would add a second one.
        QCOMPARE(writes().size(), 1);
    }

    // The keys are written as literals and not built with KVKeyPlan, so the rows also pin the
    // layout: the kind in the top byte, the courseware id at the bottom. 0x16 is 22, the
    // courseware the test opens.
    void deletedKeys_data()
    {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("courseware state key") << 0x00000016u << true;
        QTest::newRow("meta key") << 0x01000016u << false;
        // Its low 16 bits are 0x0016, so an id cut to 16 bits would come out as 22 and close the
        // wrong courseware.
        QTest::newRow("id wider than 16 bits") << 0x00010016u << false;
        QTest::newRow("counter key") << 0x02000000u << false;
        QTest::newRow("board object of another courseware") << 0x03005017u << false;
        QTest::newRow("unused kind") << 0x42000016u << false;
    }

    void deletedKeys()
    {
        QFETCH(quint32, key);
        QFETCH(bool, closes);
        openRoom(OrvixSdk::IDENTITY_STUDENT);
        CanvasView* canvas = enter();
        QVERIFY(canvas);
        QCOMPARE(m_room->kvSet(kTeacher, VX::KVKeyPlan::coursewareMetaKey(22),
                               metaBytes(22, VX::CoursewarePdf, 40, "g.pdf", "/d/g.pdf")),
                 0);
        QTRY_VERIFY(canvas->coursewares().contains(22));
        const int before = canvas->coursewares().size();
        // Called directly, so the outcome can be checked at once without waiting for the room. The
        // room itself keeps its record of courseware 22.
        canvas->handleKVDelete(key);
        QCOMPARE(canvas->coursewares().contains(22), !closes);
        // The size is compared as well, so a key that wrongly closed some other courseware would
        // show up too.
        QCOMPARE(canvas->coursewares().size(), before - (closes ? 1 : 0));
    }

    // Two records under one id can mean an update or a clash. The first must keep the view object,
    // the second must replace it.
    void collidingIdShowsTheRoomsRecord()
    {
        openRoom(OrvixSdk::IDENTITY_TEACHER);
        CanvasView* canvas = enter();
        QVERIFY(canvas);
        const VX::CoursewareInfo mine = file(QStringLiteral("mine.pdf"), QStringLiteral("/d/mine.pdf"), QStringLiteral("http://f/m"));
        QVERIFY(canvas->HandleCWOpen(mine));
        // Becomes null once the view is destroyed, which is how the test tells a replaced view
        // from an updated one.
        QPointer<VX::CoursewareBaseWidget> local = canvas->coursewares().value(mine.id);

        // The same courseware's record again (a conversion finished): the view only updates.
        VX::CoursewareInfo converted = mine;
        converted.converted_file_url = QStringLiteral("http://f/m-converted");
        QCOMPARE(m_room->kvSet(kPeer, VX::KVKeyPlan::coursewareMetaKey(mine.id),
                               VX::serializeSyncCmd(VX::CoursewareBaseWidget::metaCommandOf(converted))),
                 0);
        QTRY_COMPARE(local->coursewareInfo().converted_file_url, QStringLiteral("http://f/m-converted"));
        // Still the same object: a changed conversion url alone does not rebuild the view.
        QCOMPARE(canvas->coursewares().value(mine.id), local.data());

        // Another member took the same id for another file: the room's record wins here too.
        QCOMPARE(m_room->kvSet(kPeer, VX::KVKeyPlan::coursewareMetaKey(mine.id),
                               metaBytes(mine.id, VX::CoursewarePpt, VX::currentZOrder() + 1, "theirs.pptx",
                                         "/d/theirs.pptx")),
                 0);
        // The local view has to be gone, not merely hidden. After this, only the view built from
        // the room's record is left under the id.
        QTRY_VERIFY(!local);
        VX::CoursewareBaseWidget* shown = canvas->coursewares().value(mine.id);
        QVERIFY(shown);
        QCOMPARE(shown->fileName(), QStringLiteral("theirs.pptx"));
        QCOMPARE(shown->coursewareInfo().net_path, QStringLiteral("/d/theirs.pptx"));
        QCOMPARE(canvas->currentCourseware(), shown);
        // One clash is logged for the two records received, so the update with the converted url
        // did not count as one.
        QCOMPARE(LogCapture::count(QStringLiteral("courseware id taken twice")), 1);
    }

    // The room is filled before the local client enters. Everything checked here therefore comes
    // from one full sync, not from single events.
    void lateJoinerRebuilds()
    {
        openRoom(OrvixSdk::IDENTITY_STUDENT);
        // What the room holds before the local client comes in.
        const QList<QPair<quint32, QByteArray>> held{
            {VX::KVKeyPlan::coursewareMetaKey(1), metaBytes(1, VX::CoursewareBoard, 1, "board", QString(), 1)},
            {VX::KVKeyPlan::coursewareMetaKey(14), metaBytes(14, VX::CoursewarePdf, 3, "p.pdf", "/d/p.pdf")},
            {VX::KVKeyPlan::coursewareMetaKey(12), metaBytes(12, VX::CoursewarePpt, 2, "s.pptx", "/d/s.pptx")},
            {VX::KVKeyPlan::coursewareStateKey(12), pdfState(12, 6)},
            {VX::KVKeyPlan::coursewareStateKey(99), pdfState(99, 9)},
            {VX::KVKeyPlan::boardObjectKey(30), boardObject(1, 30, kLocalUid)},
            {VX::KVKeyPlan::boardObjectKey(31), boardObject(1, 31, kPeer)},
            {VX::KVKeyPlan::boardObjectKey(40), tag(1, 40, 60, kLocalUid)},
            {VX::KVKeyPlan::boardObjectKey(70), boardObject(1000, 70, kPeer)},
            {VX::KVKeyPlan::kCoursewareTotalStateKey,
             VX::serializeSyncCmd([] { VX::CWTotalStateSyncCmd t; t.max_id = 20; return t; }())},
        };
        for (const auto& entry : held)
            QCOMPARE(m_room->kvSet(kTeacher, entry.first, entry.second), 0);
        settle();
        // Drops what the peer saw while the room was being filled, so that writes() covers the
        // time from the entry on.
        m_room->member(kPeer)->clear();

        CanvasView* canvas = enter();
        QVERIFY(canvas);
        // Tabs in id order; the deck's state put it in front, the counters follow the room.
        QCOMPARE(ids(canvas), (QList<quint16>{1, 12, 14}));
        // The deck's meta record has depth 2, below the 3 of the pdf. Its state record raises it
        // to 6 and so puts it in front.
        QCOMPARE(canvas->currentCourseware()->coursewareId(), quint16(12));
        QVERIFY(canvas->currentCourseware()->isVisible());
        QVERIFY(!canvas->coursewares().value(14)->isVisible());
        // It is 6 and not 9: the state of courseware 99 has no meta record, so it neither opens a
        // view nor raises the counter.
        QCOMPARE(VX::currentZOrder(), quint16(6));
        // Taken from the room's counter record. The highest id among the tabs is just 14, and ids
        // up to 20 have been used.
        QCOMPARE(VX::currentCoursewareId(), quint16(20));
        // The board's objects wait for its view; the answer sheet's are kept for it.
        QCOMPARE(canvas->coursewares().value(1)->pendingBoardCommandCount(), 3);
        // This is the object with courseware id 1000. The other three board records name
        // courseware 1 and wait there, although all four use the same kind of key.
        QCOMPARE(canvas->pendingAnswerSheetEvents().size(), 1);
        // The local member's own objects give the id range back.
        VX::BoardGlobalData* range = VX::BoardGlobalData::getInstance();
        QVERIFY(range->hasIdRange());
        // The local member's records are object 30 and the claim on 40 to 60. The highest id used
        // is 40, so the next is 41. Objects 31 and 70 belong to the peer and do not count.
        QCOMPARE(range->nextObjectId(), 41);
        // The main board is there already; a student writes no main records.
        settle();
        for (const auto& write : writes())
            QVERIFY2(VX::KVKeyPlan::kind(write.first) != VX::KVKeyPlan::Kind::CoursewareMeta,
                     qPrintable(QString::number(write.first, 16)));
    }

    // The live class is entered as a teacher, an identity that does write records and ask for ids
    // on entry. Silence from the replay canvas is thus not due to a lack of rights.
    void replayWritesNothing()
    {
        openRoom(OrvixSdk::IDENTITY_TEACHER);
        QVERIFY(enter());
        settle();
        m_room->member(kPeer)->clear();
        // The live entry may already have been granted a range. Without this reset, the last check
        // could not tell who obtained it.
        VX::BoardGlobalData::getInstance()->reset();

        // A replay canvas rebuilds what it reads and makes nothing of its own.
        ClassroomWindow replay(1);
        const QVector<std::shared_ptr<VX::BaseCmd>> metas{
            VX::parseSyncCmd(metaBytes(14, VX::CoursewarePdf, 3, "p.pdf", "/d/p.pdf"))};
        const QVector<std::shared_ptr<VX::BaseCmd>> states{VX::parseSyncCmd(pdfState(14, 4))};
        // Hands over the parsed records directly, as this canvas gets its content without a first
        // sync from the room.
        replay.canvasView()->handleFirstKVSync(metas, states, nullptr);
        // Just the recorded courseware: no main board is added, although a live canvas creates one
        // in an empty room.
        QCOMPARE(ids(replay.canvasView()), QList<quint16>{14});
        // The state's depth 4 replaces the 3 of the meta record, as in a live sync.
        QCOMPARE(replay.canvasView()->currentCourseware()->zOrder(), quint16(4));
        settle();
        QCOMPARE(writes().size(), 0);
        QVERIFY(!VX::BoardGlobalData::getInstance()->hasIdRange());
    }
};

VX_TEST_MAIN(TestCoursewareSync)
#include "tst_coursewaresync.moc"
