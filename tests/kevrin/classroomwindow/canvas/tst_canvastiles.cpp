// Video tiles on the canvas of the real class window, in our in-process room with driven
// members: the teacher's client writes where the tiles lie (and deletes the key with the last
// tile), every client follows a received placement (unknown members skipped, absurd values
// held to the canvas, tiles left out sent back, tiles made later moved to their place), a
// student's client never writes, and a resized canvas keeps the tiles' relative places.

#include "apitestserver.h"
#include "logcapture.h"
#include "testenvironment.h"
#include "../windowtestsupport.h"

#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/peerview.h"
#include "kevrin/camera/peerviewarea.h"
#include "kevrin/camera/peerviewmanager.h"
#include "kevrin/classroomwindow/canvas/canvasview.h"
#include "kevrin/classroomwindow/classroomwindow.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtMath>

#include <memory>
#include <set>

using ClassroomTest::settle;
using VX::ClassroomWindow;
using VX::PeerView;
using VX::PeerViewManager;
using VX::UserCameraState;
using VX::UserCameraStateCmd;
using VX::Test::LogCapture;
using OrvixSdk::RoomEvent;
using OrvixSdk::RoomEventKind;

namespace {

constexpr uint kLocalUid = 700;
constexpr uint kRoomId = 9393;
constexpr uint kTeacher = 9;
constexpr uint kAssistant = 12;
constexpr uint kStudentA = 21;
constexpr uint kStudentB = 22;
constexpr uint kLate = 23;
constexpr uint kKey = VX::KVKeyPlan::kCameraStateKey;
constexpr int kWait = 20000;

VX::CourseInfo course(uint host)
{
    VX::CourseInfo c;
    c.course_id = QStringLiteral("c-tiles");
    c.room_id = kRoomId;
    c.course_name = QStringLiteral("Tiles");
    c.host_uid = host;
    return c;
}

UserCameraState entry(uint uid, int x, int y, int width, int height, int state = 0)
{
    UserCameraState e;
    e.uid = uid;
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    e.state = state;
    return e;
}

QByteArray placement(const QVector<UserCameraState>& entries)
{
    UserCameraStateCmd cmd;
    cmd.data = entries;
    return VX::serializeSyncCmd(cmd);
}

// The key-value operations on the placement key a driven member received, in order.
QList<RoomEvent> placementOps(VX::Test::OrvixDriver& room, uint uid)
{
    QList<RoomEvent> ops;
    for (const RoomEvent& ev : room.member(uid)->received(RoomEventKind::KVOp)) {
        if (ev.b == kKey)
            ops << ev;
    }
    return ops;
}

std::shared_ptr<UserCameraStateCmd> decoded(const RoomEvent& ev)
{
    return std::dynamic_pointer_cast<UserCameraStateCmd>(
        VX::parseSyncCmd(QByteArray::fromStdString(ev.bytes)));
}

// Where a received entry lands, by the conversions of the logical canvas.
QPoint landing(int x, int y)
{
    return QPoint(int(qCeil(VX::logicalToPixelX(double(x)))), int(qCeil(VX::logicalToPixelY(double(y)))));
}

// The usage events a tile sent back to the strip posted: "<UID> <Param1> <Param2>".
QStringList tileBackEvents(const VX::Test::HttpServer& server)
{
    QStringList events;
    for (const VX::Test::RecordedRequest& request : server.requests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (body.value(QStringLiteral("EventID")).toInt() == 10009)
            events << QStringLiteral("%1 %2 %3")
                          .arg(qint64(body.value(QStringLiteral("UID")).toDouble()))
                          .arg(body.value(QStringLiteral("Param1")).toString(), body.value(QStringLiteral("Param2")).toString());
    }
    return events;
}

void drag(QWidget* w, const QPoint& by)
{
    QPoint at = w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    auto send = [w](QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
        QMouseEvent e(type, w->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, at, Qt::LeftButton);
    for (int i = 0; i < 4; ++i) {
        at += by / 4;
        send(QEvent::MouseMove, at, Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, at, Qt::NoButton);
}

} // namespace

class TstCanvasTiles : public QObject {
    Q_OBJECT

private:
    ClassroomTest::Services m_services;
    std::unique_ptr<VX::Test::OrvixDriver> m_room;
    QPointer<ClassroomWindow> m_window;

    VX::CanvasView* canvas() const { return m_window ? m_window->canvasView() : nullptr; }

    // The local member enters with an identity; the other members are driven.
    bool enter(uint identity, bool teacherPresent = true)
    {
        m_room = std::make_unique<VX::Test::OrvixDriver>(kRoomId);
        m_room->setIdentity(kLocalUid, identity);
        m_room->setStageSeatCount(10);
        const bool teacher = identity == OrvixSdk::IDENTITY_TEACHER;
        if (!teacher && teacherPresent && m_room->join(kTeacher, OrvixSdk::IDENTITY_TEACHER, QStringLiteral("T")) != 0)
            return false;
        if (m_room->join(kAssistant, OrvixSdk::IDENTITY_ASSISTANT, QStringLiteral("A")) != 0
            || m_room->join(kStudentA, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Sa")) != 0
            || m_room->join(kStudentB, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Sb")) != 0)
            return false;
        ClassroomWindow::EnterRoom(course(teacher ? kLocalUid : kTeacher), QStringLiteral("ticket-tiles"), false);
        m_window = ClassroomWindow::currentWindow();
        if (!m_window)
            return false;
        m_window->resize(1400, 900);
        m_window->show();
        settle();
        return QTest::qWaitFor([this] { return canvas()->width() > 0 && VX::ZoneFrameWrapper::getInstance()->getZoneFrame(); },
                               kWait);
    }

    // A member put on stage by the assistant: the strip makes the tile.
    PeerView* onStage(uint uid)
    {
        if (m_room->userControl(kAssistant, OrvixSdk::USER_CONTROL_SET_STATE, uid, OrvixSdk::USER_STATE_STAGE) != 0)
            return nullptr;
        PeerView* tile = nullptr;
        const bool made = QTest::qWaitFor(
            [&] { return (tile = PeerViewManager::getInstance()->findPeerView(uid)) != nullptr; }, kWait);
        return made ? tile : nullptr;
    }

    // The teacher's double click: the tile falls onto the canvas.
    bool fall(PeerView* tile)
    {
        if (!QTest::qWaitFor([tile] { return tile->isMovable(); }, kWait))
            return false;
        tile->fallToBoard();
        return QTest::qWaitFor([this, tile] { return canvas()->peerViews().value(tile->userInfo().uid) == tile; },
                               kWait);
    }

    bool placeFromTeacher(const QVector<UserCameraState>& entries)
    {
        return m_room->kvSet(kTeacher, kKey, placement(entries)) == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_services.startAnsweringEmpty());
        PeerView::PeerViewAnimation::appearDurationMs() = 10;
        PeerView::PeerViewAnimation::moveDurationMs() = 20;
        PeerView::PeerViewAnimation::fadeDurationMs() = 10;
        PeerView::PeerViewAnimation::foldDurationMs() = 10;
    }

    void cleanupTestCase() { m_services.stop(); }

    void init()
    {
        QVERIFY(ClassroomTest::signIn(kLocalUid, QStringLiteral("13800000000"), QStringLiteral("Amy")));
        ClassroomTest::installStandInViews();
        VX::ClassroomFactories& parts = VX::classroomFactories();
        parts.cameraStrip = [](QWidget* parent) -> QWidget* { return new VX::CameraView(parent); };
        parts.setCameraLayoutMode = [](QWidget* strip, int mode) {
            if (auto* camera = qobject_cast<VX::CameraView*>(strip))
                camera->setLayoutMode(mode);
        };
        parts.destroyPeerViewManager = [] { PeerViewManager::destroyInstance(); };
        parts.setPeerViewAreaSize = [](const QSize& size) {
            PeerViewManager* tiles = PeerViewManager::existingInstance();
            VX::PeerViewArea::getInstance()->setAreaSize(
                size, tiles ? tiles->heldPositions() : std::set<VX::PeerViewArea::PeerViewAreaPosition>());
        };
        LogCapture::clear();
        m_services.server().clearRequests();
    }

    void cleanup()
    {
        ClassroomTest::endClass(m_room);
        ClassroomTest::clearFactories();
        PeerViewManager::destroyInstance();
        VX::UserConfig::DestroyInstance();
    }

    void teacherWritesThePlacementAndDeletesItWithTheLastTile()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        PeerView* a = onStage(kStudentA);
        PeerView* b = onStage(kStudentB);
        QVERIFY(a && b);

        // The first tile on the canvas: one entry, with the table's fields.
        QVERIFY(fall(a));
        QCOMPARE(a->parentWidget(), canvas());
        QTRY_COMPARE_WITH_TIMEOUT(placementOps(*m_room, kStudentA).size(), 1, kWait);
        std::shared_ptr<UserCameraStateCmd> record = decoded(placementOps(*m_room, kStudentA).last());
        QVERIFY(record);
        QCOMPARE(record->data.size(), 1);
        const UserCameraState& first = record->data.first();
        QCOMPARE(first.uid, kStudentA);
        QCOMPARE(first.x, VX::pixelToLogicalX(a->x()));
        QCOMPARE(first.y, VX::pixelToLogicalY(a->y()));
        QVERIFY2(first.x >= 0 && first.x <= VX::CanvasLogicalWidth && first.y >= 0 && first.y <= VX::CanvasLogicalHeight,
                 qPrintable(QStringLiteral("%1,%2 tile %3,%4 canvas %5x%6").arg(first.x).arg(first.y).arg(a->x()).arg(a->y()).arg(canvas()->width()).arg(canvas()->height())));
        QCOMPARE(first.index, a->orderIndex());
        QCOMPARE(uint(first.state), a->lastUserState());
        QVERIFY(first.state & OrvixSdk::USER_STATE_STAGE);
        QCOMPARE(QSize(first.width, first.height), PeerView::toReferenceSize(a->size()));
        QCOMPARE(first.height, first.width * 3 / 4);

        // A second tile: both entries, in uid order; the canvas keeps what it wrote.
        QVERIFY(fall(b));
        QTRY_COMPARE_WITH_TIMEOUT(placementOps(*m_room, kStudentA).size(), 2, kWait);
        record = decoded(placementOps(*m_room, kStudentA).last());
        QVERIFY(record);
        QCOMPARE(record->data.size(), 2);
        QCOMPARE(record->data.at(0).uid, kStudentA);
        QCOMPARE(record->data.at(1).uid, kStudentB);
        QCOMPARE(canvas()->cameraState()->data.size(), 2);

        // The teacher drags a tile on the canvas: the new place is written, without states.
        const QPoint before = b->pos();
        drag(b, QPoint(-120, 80));
        QVERIFY(b->pos() != before);
        QTRY_COMPARE_WITH_TIMEOUT(placementOps(*m_room, kStudentA).size(), 3, kWait);
        record = decoded(placementOps(*m_room, kStudentA).last());
        QVERIFY(record && record->data.size() == 2);
        QCOMPARE(record->data.at(1).x, VX::pixelToLogicalX(b->x()));
        QCOMPARE(record->data.at(1).y, VX::pixelToLogicalY(b->y()));
        QCOMPARE(record->data.at(1).state, 0);

        // Back to the strip one by one: a list of one, then the key deleted, never an empty list.
        a->raiseToCameraView();
        QTRY_COMPARE_WITH_TIMEOUT(a->GetMode(), PeerView::InStrip, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!canvas()->peerViews().contains(kStudentA), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(placementOps(*m_room, kStudentA).size(), 4, kWait);
        record = decoded(placementOps(*m_room, kStudentA).last());
        QVERIFY(record && record->data.size() == 1 && record->data.first().uid == kStudentB);
        b->raiseToCameraView();
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->peerViews().isEmpty(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(placementOps(*m_room, kStudentA).size(), 5, kWait);
        QCOMPARE(placementOps(*m_room, kStudentA).last().a, uint32_t(OrvixSdk::KV_OPERATION_DELETE));
        QVERIFY(!canvas()->cameraState());
        std::string kept;
        QVERIFY(m_room->room().kvGet(kStudentA, m_room->member(kStudentA), kKey, &kept) != 0);
        // Each tile's way back was reported once, as sent back by the teacher's client.
        QTRY_COMPARE_WITH_TIMEOUT(tileBackEvents(m_services.server()),
                                  (QStringList{QStringLiteral("21 700 1"), QStringLiteral("22 700 1")}), kWait);
    }

    void receivedPlacementMovesTilesSkipsAndClamps()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        PeerView* a = onStage(kStudentA);
        PeerView* b = onStage(kStudentB);
        QVERIFY(a && b);
        QTRY_VERIFY_WITH_TIMEOUT(a->isVisible() && b->isVisible(), kWait);
        const QSize canvasSize = canvas()->size();

        // Member 99 has no tile; member 22's entry is far outside the canvas and huge.
        QVERIFY(placeFromTeacher({entry(kStudentA, 9600, 5400, 320, 240, OrvixSdk::USER_STATE_STAGE | 1),
                                  entry(99, 100, 100, 320, 240),
                                  entry(kStudentB, 2000000000, -50000, 2000000000, 2000000000)}));
        QTRY_COMPARE_WITH_TIMEOUT(a->parentWidget(), static_cast<QWidget*>(canvas()), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(a->pos(), landing(9600, 5400), kWait);
        QCOMPARE(a->GetMode(), PeerView::OnBoard);
        QCOMPARE(a->size(), PeerView::tileSizeForCanvas(QSize(320, 240)));
        QCOMPARE(a->lastUserState(), uint32_t(OrvixSdk::USER_STATE_STAGE | 1));
        QTRY_COMPARE_WITH_TIMEOUT(b->GetMode(), PeerView::OnBoard, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(b->parentWidget() == canvas() && !b->animation()->isRunning(), kWait);
        QVERIFY2(QRect(QPoint(), canvasSize).contains(b->geometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(b->x()).arg(b->y()).arg(b->width()).arg(b->height())));
        QCOMPARE(b->y(), 0);
        QCOMPARE(b->x() + b->width(), canvasSize.width());
        QCOMPARE(canvas()->peerViews().keys(), (QList<uint32_t>{kStudentA, kStudentB}));
        QVERIFY(!canvas()->applyingCameraSync());

        // A placement without member 21: its tile goes back to the strip, 22 moves.
        QVERIFY(placeFromTeacher({entry(kStudentB, 0, 0, 320, 240)}));
        QTRY_COMPARE_WITH_TIMEOUT(a->GetMode(), PeerView::InStrip, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(a->parentWidget() != canvas(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(b->pos(), QPoint(0, 0), kWait);
        QCOMPARE(canvas()->peerViews().keys(), QList<uint32_t>{kStudentB});

        // A member who comes on stage after the placement named it: its tile goes to its place.
        QVERIFY(placeFromTeacher({entry(kStudentB, 0, 0, 320, 240), entry(kLate, 4800, 2700, 320, 240)}));
        settle();
        QCOMPARE(m_room->join(kLate, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Late")), 0);
        PeerView* late = onStage(kLate);
        QVERIFY(late);
        QTRY_COMPARE_WITH_TIMEOUT(late->GetMode(), PeerView::OnBoard, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(late->pos(), landing(4800, 2700), kWait);
        QCOMPARE(late->parentWidget(), static_cast<QWidget*>(canvas()));

        // The teacher deletes the key: every tile goes back.
        QCOMPARE(m_room->kvDelete(kTeacher, kKey), 0);
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->peerViews().isEmpty(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(b->GetMode() == PeerView::InStrip && late->GetMode() == PeerView::InStrip, kWait);
        QVERIFY(!canvas()->cameraState());

        // This student's client wrote no placement all along: no refused write of the key, no
        // operation on it reached the teacher. (Its main board record, written as every client
        // does whose first sync lacks one, is the room's to refuse from a student.)
        settle();
        QCOMPARE(LogCapture::count(QStringLiteral("ZoneFrameWrapper::KVSet failed:key=83886080")), 0);
        QVERIFY(placementOps(*m_room, kTeacher).isEmpty());
    }

    void teacherTileLaidBeforeTheTeacherCameIsKeptUnderTheTeachersUid()
    {
        // The teacher is not in the room yet: the strip's teacher tile waits under uid 0.
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT, false));
        PeerView* waiting = PeerViewManager::getInstance()->findPeerView(kTeacher);
        QVERIFY(waiting);
        QVERIFY(waiting->usesTeacherKey());
        QCOMPARE(waiting->userInfo().uid, 0u);
        QCOMPARE(m_room->kvSet(kAssistant, kKey, placement({entry(kTeacher, 1920, 1080, 320, 240)})), 0);
        QTRY_COMPARE_WITH_TIMEOUT(canvas()->peerViews().value(0).data(), waiting, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(waiting->pos(), landing(1920, 1080), kWait);

        // The teacher comes: the tile on the canvas is the teacher's, under the teacher's uid.
        QCOMPARE(m_room->join(kTeacher, OrvixSdk::IDENTITY_TEACHER, QStringLiteral("T")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(canvas()->peerViews().keys(), QList<uint32_t>{kTeacher}, kWait);
        QCOMPARE(canvas()->peerViews().value(kTeacher).data(), waiting);
        QCOMPARE(waiting->userInfo().uid, kTeacher);

        // A placement without the teacher sends it back, and the canvas forgets it.
        QCOMPARE(m_room->kvSet(kTeacher, kKey, placement({entry(kStudentA, 0, 0, 320, 240)})), 0);
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->peerViews().isEmpty(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(waiting->GetMode(), PeerView::InStrip, kWait);
    }

    void resizeKeepsRelativeGeometryAndResetDeletesTiles()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        PeerView* a = onStage(kStudentA);
        QVERIFY(a);
        QVERIFY(placeFromTeacher({entry(kStudentA, 9600, 2700, 480, 360)}));
        QTRY_COMPARE_WITH_TIMEOUT(a->pos(), landing(9600, 2700), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!a->animation()->isRunning(), kWait);
        const QSizeF oldCanvas = canvas()->size();
        const QRectF old = a->geometry();

        m_window->resize(1800, 1150);
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->width() > oldCanvas.width() + 200, kWait);
        settle();
        const QSizeF now = canvas()->size();
        QVERIFY(qAbs(a->x() / now.width() - old.x() / oldCanvas.width()) < 0.003);
        QVERIFY(qAbs(a->y() / now.height() - old.y() / oldCanvas.height()) < 0.003);
        QVERIFY(qAbs(a->width() / now.width() - old.width() / oldCanvas.width()) < 0.003);
        QCOMPARE(a->height(), a->width() * 3 / 4);

        // Before the room is entered again the tiles on the canvas go.
        QPointer<PeerView> guard(a);
        canvas()->reset();
        QVERIFY(!guard);
        QVERIFY(canvas()->peerViews().isEmpty());
        QVERIFY(!canvas()->cameraState());
    }

    // A lost connection makes the tile manager anew: the canvas follows the new one, so a
    // tile made after a placement arrived still goes to its place.
    void placementFollowedAfterALostConnection()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(QStringLiteral("connect notify:result=0")), 1, kWait);
        m_services.server().setReply(VX::Test::apiPath(0),
                                     VX::Test::HttpScript::text(200, "{\"code\":0,\"msg\":\"\",\"data\":\"conn-again\"}"));
        QPointer<PeerViewManager> before = PeerViewManager::getInstance();
        m_room->dropMember(kLocalUid);
        QTRY_VERIFY_WITH_TIMEOUT(!before, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(LogCapture::count(QStringLiteral("connect notify:result=0")), 2, kWait);
        settle();

        QVERIFY(placeFromTeacher({entry(kLate, 4800, 2700, 320, 240)}));
        QTRY_VERIFY_WITH_TIMEOUT(canvas()->cameraState(), kWait);
        QCOMPARE(m_room->join(kLate, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("Late")), 0);
        PeerView* late = onStage(kLate);
        QVERIFY(late);
        QTRY_COMPARE_WITH_TIMEOUT(canvas()->peerViews().value(kLate), late, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(late->pos(), landing(4800, 2700), kWait);
    }

    // A member's praise count leaves the window by its praise-count signal, through the
    // camera strip the window made.
    void praiseCountReachesTheWindow()
    {
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(qobject_cast<VX::CameraView*>(m_window->cameraView()));
        QSignalSpy counts(m_window.data(), &ClassroomWindow::signal_userPraiseCountChanged);
        VX::ZoneFrameWrapper::getInstance()->GivePraise(kStudentA);
        QTRY_VERIFY_WITH_TIMEOUT(!counts.isEmpty() && counts.last() == (QVariantList{int(kStudentA), 1}), kWait);
        VX::ZoneFrameWrapper::getInstance()->GivePraise(kStudentA);
        VX::ZoneFrameWrapper::getInstance()->GivePraise(kStudentB);
        QTRY_VERIFY_WITH_TIMEOUT(counts.contains(QVariantList{int(kStudentA), 2}), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(counts.contains(QVariantList{int(kStudentB), 1}), kWait);
    }
};

VX_TEST_MAIN(TstCanvasTiles)
#include "tst_canvastiles.moc"
