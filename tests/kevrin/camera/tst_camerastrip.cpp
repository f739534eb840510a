// The camera strip over the in-process room: which tile a frame reaches, scrolling and the
// wheel, members coming and going, and frames arriving while tiles change and the strip dies.

#include "cameratestsupport.h"
#include "logcapture.h"

#include "base/logfront.h"
#include "kevrin/camera/cameraview.h"
#include "kevrin/camera/cameraviewlayout.h"

#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QWheelEvent>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace VX;
using CameraTest::frameOf;
using CameraTest::member;
using CameraTest::Picture;
using ModelTest::Classroom;
using VX::Test::LogCapture;
using VX::Test::OrvixDriver;

namespace {

// The uids differ from each other and from 0, which is what the teacher's tile reports while it
// waits for a teacher.
constexpr uint32_t kLocal = 1000;
constexpr uint32_t kStudent = 2001;
constexpr uint32_t kTeacher = 9001;

// Sends a picture in as if it came from a remote member. True does not mean that a tile took it:
// the routing rows for uid 4242 and uid 0 get true as well and then find no tile with the picture.
// Call waitIdle() before looking at a tile.
bool deliver(uint32_t uid, int stream, const Picture& p)
{
    return OrvixDriver::zoneFrame()->deliverRemoteVideo(uid, static_cast<unsigned char>(stream), p.frame);
}

// Which tiles are hidden, by strip index.
QList<int> hiddenTiles(CameraView* strip)
{
    // isHidden() reads the tile's own hidden flag. isVisible() would not do here, as it is false
    // for a child of a window that was never shown, which is how the scrolling tests run.
    QList<int> out;
    const auto list = strip->peerList();
    for (int i = 0; i < list.size(); ++i)
        if (list[i] && list[i]->isHidden())
            out << i;
    return out;
}

// Hidden is asked first, so a button that is out of sight reports that whether it is enabled or
// not.
QString buttonState(QPushButton* b)
{
    if (b->isHidden())
        return QStringLiteral("hidden");
    return b->isEnabled() ? QStringLiteral("on") : QStringLiteral("off");
}

// Counts the captured lines that name both the uid and routeFrame, each as 1. The count runs from
// the last LogCapture::clear(), which cleanup() calls, so within one test it adds up over a
// member's stays.
int routeLogCount(uint32_t uid)
{
    int n = 0;
    for (const QString& line : LogCapture::linesWith(QStringLiteral("uid=%1").arg(uid)))
        n += line.contains(QLatin1String("routeFrame"));
    return n;
}

} // namespace

// A test calls makeStrip(), then enter(), and then brings in tiles either through the room with
// onStage() or straight from records with fillStrip(). A failed QVERIFY leaves the test at once,
// so the teardown is in cleanup(), which Qt Test runs after each test and each data row.
class TstCameraStrip : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Classroom> m_class;
    std::unique_ptr<QWidget> m_window;
    // The window owns the strip as its child. This pointer turns null when the window is reset,
    // which is how the tests see that the strip has died.
    QPointer<CameraView> m_strip;

    bool enter(uint32_t identity)
    {
        m_class = std::make_unique<Classroom>();
        if (!m_class->enter(kLocal, identity))
            return false;
        // At most five members are on stage through the room in a test, the local one and four
        // students, so thirty seats keep the seat limit out of play.
        m_class->driver().setStageSeatCount(30);
        return true;
    }

    // Made before the class is entered, as the class window makes it.
    CameraView* makeStrip()
    {
        // The window stays unshown here. A test that looks at painted pixels shows it itself; the
        // others read flags, indexes and sizes.
        m_window = std::make_unique<QWidget>();
        m_window->resize(1800, 900);
        m_strip = new CameraView(m_window.get());
        return m_strip;
    }

    // A member the room puts on stage; true once the strip shows its tile.
    bool onStage(uint32_t uid, uint32_t identity = OrvixSdk::IDENTITY_STUDENT)
    {
        if (!m_class->join(uid, identity))
            return false;
        // The teacher gets a tile by joining; another member needs the stage bit set by the room
        // as well.
        if (identity != OrvixSdk::IDENTITY_TEACHER && !m_class->roomSets(uid, OrvixSdk::USER_STATE_STAGE, true))
            return false;
        // The wait keeps the event loop running and looks the tile up anew each time. A tile still
        // there from an earlier stay would end it at once, so wait for that one to go before a
        // member returns.
        return QTest::qWaitFor([this, uid] { return tileOf(uid) != nullptr; }, 5000);
    }

    // The classroom's skin on the application (cleanup takes it off); empty when unreadable.
    static QString applySkin()
    {
        QFile skin(QStringLiteral(":/skin.css"));
        if (!skin.open(QIODevice::ReadOnly))
            return QString();
        // The text is handed back so that a test can set it again with rules of its own after it;
        // of two rules with equal weight the later one wins.
        const QString text = QString::fromUtf8(skin.readAll());
        qApp->setStyleSheet(text);
        return text;
    }

    // The strip shown as wide as the window, as in the classroom's layout (sized to its first
    // tile alone it would lay the next one over it), the teacher in and the student on stage:
    // the student's tile, or null.
    PeerView* showStudentInWideStrip()
    {
        CameraView* strip = makeStrip();
        strip->resize(m_window->width(), strip->height());
        m_window->show();
        // The order matters: the window is on screen before the class is entered, and the student
        // joins only when both have worked. The local member is the teacher here, so the strip
        // holds two tiles and its right end stays free.
        if (!QTest::qWaitForWindowExposed(m_window.get()) || !enter(OrvixSdk::IDENTITY_TEACHER) || !onStage(kStudent))
            return nullptr;
        return tileOf(kStudent);
    }

    // Finds a tile by the uid it shows now, passing over entries whose tile is already deleted.
    // Uid 0 finds the teacher's waiting tile. The strip must still be alive, since m_strip is used
    // unchecked.
    PeerView* tileOf(uint32_t uid) const
    {
        for (const QPointer<PeerView>& t : m_strip->peerList())
            if (t && t->frameUid() == uid)
                return t;
        return nullptr;
    }

    // A strip of `count` tiles made from member records, the teacher's waiting tile first.
    void fillStrip(int count, int bigHeadIndex = -1)
    {
        // Counting starts at 1 because the teacher's tile already has index 0: a count of 10 adds
        // uids 3001 to 3009. The loop number is thus also the strip index, which is what
        // bigHeadIndex refers to. The records go straight to the strip, so the tiles are there on
        // return without a wait.
        for (int i = 1; i < count; ++i) {
            uint bits = OrvixSdk::USER_STATE_STAGE;
            if (i == bigHeadIndex)
                bits |= OrvixSdk::USER_STATE_BIG_HEAD;
            m_strip->addUser(member(3000 + uint(i), OrvixSdk::IDENTITY_STUDENT, bits));
        }
    }

private slots:
    void initTestCase()
    {
        // Level and sink are set before any frame is sent, because routeLogCount() can count only
        // lines that reach the capture.
        VX::setLogMinLevel(VX::LOG_LEVEL_INFO);
        VX::setLogSink(&LogCapture::sink);
        QVERIFY(CameraTest::loadTexts());
        QVERIFY(ModelTest::startModel());
        // These functions return references to settings shared by the tiles, so the short times
        // hold for the whole run. A test that needs another time must put the old one back.
        PeerView::PeerViewAnimation::appearDurationMs() = 10;
        PeerView::PeerViewAnimation::fadeDurationMs() = 10;
        PeerView::PeerViewAnimation::foldDurationMs() = 10;
    }

    void cleanupTestCase() { ModelTest::stopModel(); }

    void cleanup()
    {
        // The order matters: the window takes the strip and its tiles with it while the manager
        // and the class still exist, then the manager goes, then the class. The log is cleared
        // last, so that lines written during the teardown don't count in the next test. After a
        // test that has already reset the window, the second reset does nothing.
        qApp->setStyleSheet(QString());
        m_window.reset();
        PeerViewManager::destroyInstance();
        m_class.reset();
        LogCapture::clear();
    }

    void routing_data()
    {
        QTest::addColumn<bool>("teacherJoined");
        QTest::addColumn<uint>("uid");
        QTest::addColumn<int>("stream");
        QTest::addColumn<bool>("local");
        // The key of the one tile that must take the picture, as in the map at the end of
        // routing(); empty when none may.
        QTest::addColumn<QString>("reaches");
        QTest::newRow("member's camera") << false << uint(kStudent) << 0 << false << "student";
        QTest::newRow("member's screen") << false << uint(kStudent) << 1 << false << "";
        QTest::newRow("unknown member") << false << 4242u << 0 << false << "";
        // The waiting tile's own uid is 0, so a lookup by uid alone would match it and show a
        // stranger's picture as the teacher's.
        QTest::newRow("uid 0 never reaches the waiting teacher tile") << false << 0u << 0 << false << "";
        QTest::newRow("teacher before joining") << false << uint(kTeacher) << 0 << false << "";
        QTest::newRow("teacher after joining") << true << uint(kTeacher) << 0 << false << "teacher";
        // The uid column plays no part in the local rows: deliverLocalVideo() takes none, and the
        // picture must find the tile of uid 1000 by itself.
        QTest::newRow("local camera") << false << 0u << 0 << true << "local";
        QTest::newRow("local screen") << false << 0u << 1 << true << "";
    }

    void routing()
    {
        QFETCH(bool, teacherJoined);
        QFETCH(uint, uid);
        QFETCH(int, stream);
        QFETCH(bool, local);
        QFETCH(QString, reaches);
        CameraView* strip = makeStrip();
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        QVERIFY(strip->filtersRegistered());
        QVERIFY(onStage(kStudent));
        // The local member is a student in this test and so needs the stage to have a tile.
        QVERIFY(m_class->roomSets(kLocal, OrvixSdk::USER_STATE_STAGE, true));
        QTRY_VERIFY(tileOf(kLocal));
        if (teacherJoined)
            QVERIFY(onStage(kTeacher, OrvixSdk::IDENTITY_TEACHER));

        const Picture picture(64, 48);
        if (local)
            QVERIFY(OrvixDriver::zoneFrame()->deliverLocalVideo(static_cast<unsigned char>(stream), picture.frame));
        else
            QVERIFY(deliver(uid, stream, picture));
        // Pictures are routed on another thread. Without this wait a row that expects no picture
        // could pass just because the picture had not arrived yet.
        QVERIFY(OrvixDriver::waitIdle());

        const QMap<QString, PeerView*> tiles{{"teacher", strip->teacherView()},
                                             {"student", tileOf(kStudent)},
                                             {"local", tileOf(kLocal)}};
        // All three tiles are looked at, so a picture that reaches a wrong tile, or a second one
        // besides the right one, fails the row.
        for (auto it = tiles.cbegin(); it != tiles.cend(); ++it) {
            // A missing tile has to fail here: frameOf() gives an invalid size for null, which
            // would pass below as a tile without a picture.
            QVERIFY2(it.value(), qPrintable(it.key()));
            QCOMPARE(frameOf(it.value()), it.key() == reaches ? QSize(64, 48) : QSize());
        }
    }

    // In the strip a tile stands on the strip's own colour: its picture is cut onto it and is
    // opaque, so nothing under it is painted again with each picture. Lifted out of the strip
    // its corners show what lies under them; back in, and when the skin changes, the tiles
    // follow the strip's colour.
    void tilesInTheStripAreOpaqueOnItsColour()
    {
        const QString skinText = applySkin();
        QVERIFY(!skinText.isEmpty());
        PeerView* tile = showStudentInWideStrip();
        QVERIFY(tile);
        CameraView* strip = m_strip;
        VideoDisplayGDIWidget* picture = tile->videoWidget();
        // The expected colour depends on which of its two object names the strip carries at this
        // moment.
        const QColor stripColour(strip->objectName() == QLatin1String("CameraViewBlackBoard") ? 0x333333 : 0x017578);
        // What the strip paints where no tile is.
        const QPoint free = strip->tileFrame()->mapTo(m_window.get(), QPoint(strip->tileFrame()->width() - 4, 4));
        // Shows first that the strip really paints this colour, so that the later comparisons
        // don't rest on the constant alone.
        QCOMPARE(m_window->grab().toImage().pixelColor(free), stripColour);

        QTRY_COMPARE(picture->cornerBackdrop(), stripColour);
        QVERIFY(deliver(kStudent, 0, Picture(64, 48)));
        QVERIFY(OrvixDriver::waitIdle());
        QTRY_VERIFY(picture->isVisible());
        // The next picture at the size the shown widget has.
        QVERIFY(deliver(kStudent, 0, Picture(64, 48)));
        QVERIFY(OrvixDriver::waitIdle());
        QTRY_COMPARE(picture->scaledSize(), picture->size());
        // At rest, once it has faded in.
        QTRY_VERIFY(!tile->graphicsEffect());
        QVERIFY(picture->testAttribute(Qt::WA_OpaquePaintEvent));
        const QImage shot = m_window->grab().toImage();
        const QPoint corner = picture->mapTo(m_window.get(), QPoint());
        QCOMPARE(shot.pixelColor(corner), stripColour);
        const QColor inside = shot.pixelColor(corner + QPoint(picture->width() / 2, 8));
        // The picture has Y 90 and neutral chroma, and video range turns that into (90 - 16) * 255
        // / 219, about 86 in each channel. The point lies at mid-width, 8 pixels down, away from
        // the cut corners.
        QVERIFY2(qAbs(inside.red() - 86) < 10 && qAbs(inside.green() - 86) < 10, qPrintable(inside.name()));

        // Lifting the tile out and putting it back must change the backdrop within the call, so
        // these checks don't wait. After a new style sheet the test does wait.
        tile->liftToWindow();
        QVERIFY(!picture->cornerBackdrop().isValid());
        QVERIFY(!picture->testAttribute(Qt::WA_OpaquePaintEvent));
        tile->setParent(strip->tileFrame());
        QCOMPARE(picture->cornerBackdrop(), stripColour);

        // Both names are listed so that the rule applies whichever the strip carries, and it
        // stands after the skin's text so that it wins over the skin's own background.
        const QString strips = QStringLiteral("#CameraViewWhiteBoard, #CameraViewBlackBoard ");
        qApp->setStyleSheet(skinText + strips + QStringLiteral("{ background: #123456; }"));
        QTRY_COMPARE(picture->cornerBackdrop(), QColor(0x123456));
        // A strip that is not one colour leaves the corners transparent.
        qApp->setStyleSheet(skinText + strips
                            + QStringLiteral("{ background: qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                             "stop:0 red, stop:1 blue); }"));
        QTRY_VERIFY(!picture->cornerBackdrop().isValid());
        QVERIFY(!picture->testAttribute(Qt::WA_OpaquePaintEvent));
    }

    // A tile fading in lets the strip show through it: its picture, opaque at rest, does not
    // keep the strip from painting under it meanwhile (which would show black through the fade).
    void aFadingTileShowsTheStripThroughIt()
    {
        const int appear = PeerView::PeerViewAnimation::appearDurationMs();
        // Set before the tile is made, so that its fade is still near the start when the picture
        // is taken. The guard below restores the time even if a check ends the test early.
        PeerView::PeerViewAnimation::appearDurationMs() = 60000;
        auto restore = qScopeGuard([appear] { PeerView::PeerViewAnimation::appearDurationMs() = appear; });
        QVERIFY(!applySkin().isEmpty());
        PeerView* tile = showStudentInWideStrip();
        QVERIFY(tile);
        VideoDisplayGDIWidget* picture = tile->videoWidget();
        QTRY_VERIFY(picture->cornerBackdrop().isValid());
        const QColor stripColour = picture->cornerBackdrop();
        QVERIFY(deliver(kStudent, 0, Picture(64, 48)));
        QVERIFY(OrvixDriver::waitIdle());
        QTRY_VERIFY(picture->isVisible());
        // The effect is there while the tile fades, so this proves that the grab below happens
        // during the fade and not at rest.
        QVERIFY(tile->graphicsEffect());
        // A few hundredths into a minute's fade: all but the strip's own colour.
        const QImage shot = m_window->grab().toImage();
        const QPoint middle = picture->mapTo(m_window.get(), picture->rect().center());
        const QColor seen = shot.pixelColor(middle);
        // The tolerance still tells the strip from black: the darker of its two skin colours,
        // 0x333333, is 51 in each channel, far more than 16 away from 0.
        QVERIFY2(qAbs(seen.red() - stripColour.red()) < 16 && qAbs(seen.green() - stripColour.green()) < 16
                     && qAbs(seen.blue() - stripColour.blue()) < 16,
                 qPrintable(seen.name()));
    }

    void firstFrameIsLoggedOncePerTileLife()
    {
        makeStrip();
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(onStage(kStudent));
        const Picture picture(32, 24);
        for (int i = 0; i < 3; ++i)
            QVERIFY(deliver(kStudent, 0, picture));
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(routeLogCount(kStudent), 1);

        // The member leaves and comes back: a new tile, logged again.
        QVERIFY(m_class->leaveMember(kStudent));
        // The old tile must be gone first, or onStage() would find it and return before the new
        // one exists.
        QTRY_VERIFY(!tileOf(kStudent));
        QVERIFY(onStage(kStudent));
        QVERIFY(deliver(kStudent, 0, picture));
        QVERIFY(OrvixDriver::waitIdle());
        // The log is not cleared in between, so 2 means one line for each of the two tiles.
        QCOMPARE(routeLogCount(kStudent), 2);
    }

    void scrolling_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("tiles");
        QTest::addColumn<int>("bigHead");
        QTest::addColumn<QString>("steps"); // f forward, b back
        QTest::addColumn<QList<int>>("hidden");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QString>("forward");
        QTest::addColumn<int>("first");
        QTest::newRow("9 tiles fit") << 0 << 9 << -1 << "" << QList<int>{} << "hidden" << "hidden" << 0;
        QTest::newRow("10 tiles") << 0 << 10 << -1 << "" << QList<int>{9} << "off" << "on" << 0;
        // Nine tiles fit, so with ten there is one step to go: indexes 1 to 9 are shown, 0 is
        // hidden and the forward button is off.
        QTest::newRow("one forward") << 0 << 10 << -1 << "f" << QList<int>{0} << "on" << "off" << 1;
        QTest::newRow("forward past the end") << 0 << 10 << -1 << "ff" << QList<int>{0} << "on" << "off" << 1;
        QTest::newRow("forward and back") << 0 << 10 << -1 << "fb" << QList<int>{9} << "off" << "on" << 0;
        QTest::newRow("back at the start") << 0 << 10 << -1 << "b" << QList<int>{9} << "off" << "on" << 0;
        // With the first visible index at 2, both 0 and 1 have been passed, yet just 0 is hidden:
        // the big head at 1 keeps showing.
        QTest::newRow("big head stays") << 0 << 11 << 1 << "ff" << QList<int>{0} << "on" << "off" << 2;
        QTest::newRow("vertical, 7 tiles") << 1 << 7 << -1 << "" << QList<int>{6} << "off" << "on" << 0;
        QTest::newRow("vertical, one down") << 1 << 7 << -1 << "f" << QList<int>{0} << "on" << "off" << 1;
    }

    void scrolling()
    {
        QFETCH(int, mode);
        QFETCH(int, tiles);
        QFETCH(int, bigHead);
        QFETCH(QString, steps);
        QFETCH(QList<int>, hidden);
        QFETCH(QString, back);
        QFETCH(QString, forward);
        QFETCH(int, first);
        CameraView* strip = makeStrip();
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        strip->setLayoutMode(mode);
        fillStrip(tiles, bigHead);
        QCOMPARE(strip->peerList().size(), tiles);
        for (QChar c : steps) {
            // The slots are called directly instead of clicking the buttons. A disabled button
            // would swallow the click, and the rows that go past either end would then not test
            // the strip's own stop.
            if (c == QLatin1Char('f'))
                mode ? strip->onDownBtnClicked() : strip->onRightBtnClicked();
            else
                mode ? strip->onUpBtnClicked() : strip->onLeftBtnClicked();
        }
        QCOMPARE(hiddenTiles(strip), hidden);
        QCOMPARE(strip->firstVisible(), first);
        const char* backName = mode ? "UpScrollBtn" : "LeftScrollBtn";
        const char* forwardName = mode ? "DownScrollBtn" : "RightScrollBtn";
        QCOMPARE(buttonState(strip->scrollButton(backName)), back);
        QCOMPARE(buttonState(strip->scrollButton(forwardName)), forward);
        // The other direction's buttons never show.
        QVERIFY(strip->scrollButton(mode ? "LeftScrollBtn" : "UpScrollBtn")->isHidden());
        QVERIFY(strip->scrollButton(mode ? "RightScrollBtn" : "DownScrollBtn")->isHidden());
    }

    void verticalStripHeight()
    {
        CameraView* strip = makeStrip();
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        fillStrip(3);
        const QSize s = PeerView::stripTileSize(strip->window());
        strip->setLayoutMode(1);
        // Each tile is followed by a gap of 9 and one more gap leads: three tiles 100 high would
        // make 3 * 109 + 9 = 336. Across the strip there is a gap on either side, hence the 18.
        QCOMPARE(strip->height(), 3 * (s.height() + 9) + 9);
        QCOMPARE(strip->verticalStripWidth(), s.width() + 18);
        strip->setLayoutMode(0);
        QCOMPARE(strip->height(), s.height() + 18);
    }

    void wheel_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("startForward");
        QTest::addColumn<QList<int>>("deltas");
        QTest::addColumn<int>("first");
        // A wheel notch is 120 units. Rows that scroll back start one step forward, since at index
        // 0 a step back could not be seen.
        QTest::newRow("+120 scrolls back") << 0 << 1 << QList<int>{120} << 0;
        QTest::newRow("-120 scrolls forward") << 0 << 0 << QList<int>{-120} << 1;
        // A quarter of a notch must not move the strip. Starting from 1 makes a wrong step back
        // visible.
        QTest::newRow("+30 does nothing") << 0 << 1 << QList<int>{30} << 1;
        QTest::newRow("+30 at the start does nothing") << 0 << 0 << QList<int>{30} << 0;
        QTest::newRow("+60 and +60 make one notch back") << 0 << 1 << QList<int>{60, 60} << 0;
        QTest::newRow("0 does nothing") << 0 << 0 << QList<int>{0} << 0;
        QTest::newRow("-60 and -60 make one notch forward") << 0 << 0 << QList<int>{-60, -60} << 1;
        // Two notches with one step left: the strip stops at 0.
        QTest::newRow("+240 back past the start stops") << 0 << 1 << QList<int>{240} << 0;
        QTest::newRow("vertical -120") << 1 << 0 << QList<int>{-120} << 1;
        QTest::newRow("vertical +120") << 1 << 1 << QList<int>{120} << 0;
    }

    void wheel()
    {
        QFETCH(int, mode);
        QFETCH(int, startForward);
        QFETCH(QList<int>, deltas);
        QFETCH(int, first);
        CameraView* strip = makeStrip();
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        strip->setLayoutMode(mode);
        // One tile more than fits in either direction, so the first visible index can be just 0 or
        // 1.
        fillStrip(mode ? 7 : 10);
        for (int i = 0; i < startForward; ++i)
            mode ? strip->onDownBtnClicked() : strip->onRightBtnClicked();
        for (int delta : deltas) {
            // The delta is passed as the angle, with the pixel delta left empty. sendEvent()
            // returns after the strip has handled the event, so the index can be read without
            // waiting.
            QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(strip, &event);
        }
        QCOMPARE(strip->firstVisible(), first);
    }

    void memberWithATileIsNotAddedTwice()
    {
        CameraView* strip = makeStrip();
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(onStage(kStudent));
        const int before = strip->peerList().size();
        const int registered = PeerViewManager::getInstance()->peerViewCount();
        // The same member comes in by two ways, first with the room's own record and then with a
        // new record of the same uid. The second shows that the uid decides, not the record's
        // address.
        strip->addUser(PUserManager::getInstance()->getUser(kStudent));
        strip->onUserAdded({member(kStudent, OrvixSdk::IDENTITY_STUDENT)});
        QCOMPARE(strip->peerList().size(), before);
        QCOMPARE(PeerViewManager::getInstance()->peerViewCount(), registered);
        // Counting the child widgets also catches a tile that was made but never listed.
        QCOMPARE(strip->tileFrame()->findChildren<PeerView*>().size(), before);
    }

    void assistantTakesPositionOne()
    {
        CameraView* strip = makeStrip();
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(onStage(2001));
        QVERIFY(onStage(2002));
        QVERIFY(onStage(3001, OrvixSdk::IDENTITY_ASSISTANT));
        QList<uint32_t> order;
        for (const QPointer<PeerView>& t : strip->peerList())
            order << t->frameUid();
        QCOMPARE(order, (QList<uint32_t>{kLocal, 3001, 2001, 2002}));
        // The list, the layout and the tile's own index each hold the position, and all three must
        // agree after the insertion. The assistant came last, so both students have moved one
        // place on.
        QCOMPARE(strip->cameraLayout()->tileLayout()->indexOf(tileOf(3001)), 1);
        QCOMPARE(tileOf(3001)->orderIndex(), 1);
    }

    void teacherLeavesAndReturnsToTheSameTile()
    {
        CameraView* strip = makeStrip();
        QVERIFY(enter(OrvixSdk::IDENTITY_STUDENT));
        PeerView* waiting = strip->teacherView();
        QCOMPARE(waiting->frameUid(), 0u);
        QVERIFY(onStage(kTeacher, OrvixSdk::IDENTITY_TEACHER));
        // The pointers are compared because the waiting tile must take on the teacher's uid, not
        // be replaced by a new widget.
        QCOMPARE(strip->teacherView(), waiting);
        QCOMPARE(PeerViewManager::getInstance()->findPeerView(kTeacher), waiting);
        const Picture picture(48, 36);
        QVERIFY(deliver(kTeacher, 0, picture));
        QVERIFY(OrvixDriver::waitIdle());
        QCOMPARE(frameOf(waiting), QSize(48, 36));
        QCOMPARE(routeLogCount(kTeacher), 1);

        QVERIFY(m_class->leaveMember(kTeacher));
        QTRY_COMPARE(waiting->frameUid(), 0u);
        QCOMPARE(strip->peerList().first().data(), waiting);
        QCOMPARE(waiting->videoEnabled(), 0);
        // The manager's entry has to follow the tile back to uid 0, or the next arrival could not
        // be matched to it.
        QCOMPARE(PeerViewManager::getInstance()->findPeerView(0), waiting);

        QVERIFY(onStage(kTeacher, OrvixSdk::IDENTITY_TEACHER));
        QCOMPARE(strip->peerList().first().data(), waiting);
        // The local student is not on stage, so the teacher's tile is the only one.
        QCOMPARE(strip->peerList().size(), 1);
        QVERIFY(deliver(kTeacher, 0, picture));
        QVERIFY(OrvixDriver::waitIdle());
        // The widget is the same as before, yet its first picture is logged again: the count goes
        // by the teacher's stay, not by the life of the widget.
        QCOMPARE(routeLogCount(kTeacher), 2);
    }

    // A member's tile leaves the strip and is deleted later; the strip may go first (the
    // class window closing right after the member left).
    void tileDeletedAfterTheStrip()
    {
        makeStrip();
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(onStage(kStudent));
        QPointer<PeerView> tile = tileOf(kStudent);
        bool stripGoneFirst = false;
        // The window is not destroyed inside the signal, where the code that emits it is still
        // running; the reset is posted and runs from the event loop.
        connect(tile.data(), &PeerView::removed, this, [this, &stripGoneFirst] {
            // Queued before the tile's own deferred deletion.
            QMetaObject::invokeMethod(this, [this, &stripGoneFirst] {
                m_window.reset();
                stripGoneFirst = true;
            }, Qt::QueuedConnection);
        });
        QVERIFY(m_class->leaveMember(kStudent));
        QTRY_VERIFY(stripGoneFirst);
        QVERIFY(m_strip.isNull());
        QTRY_VERIFY(tile.isNull());
    }

    void framesWhileTilesComeAndGoAndTheStripDies()
    {
        makeStrip();
        QVERIFY(enter(OrvixSdk::IDENTITY_TEACHER));
        // Both are shared with the feeder thread, hence atomic. One unit of sent is a round of
        // four pictures, one for each uid.
        std::atomic<bool> stop{false};
        std::atomic<int> sent{0};
        std::thread feeder([&stop, &sent] {
            const Picture picture(32, 24);
            while (!stop.load()) {
                for (uint32_t uid = 2001; uid <= 2004; ++uid)
                    OrvixDriver::zoneFrame()->deliverRemoteVideo(uid, 0, picture.frame);
                sent.fetch_add(1);
                // Far above a camera's rate, yet the picture thread runs idle now and then (in
                // a sanitized build too), which each step of the room waits for.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        for (int round = 0; round < 3; ++round) {
            for (uint32_t uid = 2001; uid <= 2004; ++uid)
                QVERIFY(onStage(uid));
            // Proves that pictures really reach tiles in this round, so that the members then
            // leave under live traffic.
            QTRY_VERIFY(frameOf(tileOf(2001)).isValid());
            for (uint32_t uid = 2001; uid <= 2004; ++uid)
                QVERIFY(m_class->leaveMember(uid));
            QTRY_VERIFY(!tileOf(2001) && !tileOf(2004));
        }
        for (uint32_t uid = 2001; uid <= 2004; ++uid)
            QVERIFY(onStage(uid));
        QTRY_VERIFY(frameOf(tileOf(2003)).isValid());
        // The strip dies while frames keep coming.
        m_window.reset();
        QVERIFY(m_strip.isNull());
        const int at = sent.load();
        // At least six more rounds must finish after the strip's death, so that pictures arrive
        // with no strip to take them.
        QTRY_VERIFY(sent.load() > at + 5);
        stop.store(true);
        // The thread has to end before the wait, or new pictures could follow the idle moment, and
        // before the test returns, because it uses stop and sent on this stack.
        feeder.join();
        QVERIFY(OrvixDriver::waitIdle());
    }
};

QTEST_MAIN(TstCameraStrip)
#include "tst_camerastrip.moc"
