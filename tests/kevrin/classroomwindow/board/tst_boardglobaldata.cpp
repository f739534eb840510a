/*
 * Checks the state a board shares across its objects: pen settings, unit and object ids, member
 * rights, the queue for stacking values, sample labels and cached cursor pictures. The tests work
 * on one BoardGlobalData instance, so init() resets it and empties the captured log; counts of log
 * lines therefore belong to a single test. Tests that need members build a Classroom on the model
 * started in initTestCase(), and let events settle before they count grants. The picture cache is
 * a separate shared instance that init() leaves alone, so the tests using it clear it themselves.
 */
#include "boardtestsupport.h"
#include "logcapture.h"
#include "modeltestsupport.h"
#include "spywait.h"
#include "testenvironment.h"

#include "base/boardpalette.h"
#include "base/logfront.h"
#include "kevrin/classroomwindow/board/data/boardglobaldata.h"
#include "kevrin/classroomwindow/board/data/boardpenimagecache.h"
#include "kevrin/settings/userconfig.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using BoardTest::TestStandardObject;
using ModelTest::Classroom;
using VX::BoardGlobalData;
using VX::BoardPenImageCache;
using VX::Test::LogCapture;

namespace {

constexpr uint kLocal = 100;
// The top bit is set, so the uid is 2147483653 and doesn't fit a signed int. Code that passes it
// through int would see a negative number and fail the lookups and the name check in
// memberQuestions().
constexpr uint kHighTeacher = 0x80000005u;
constexpr uint kAuthorizedStudent = 7;

BoardGlobalData* data() { return BoardGlobalData::getInstance(); }

// Blocks the room granted to members driven by the test, as (base, limit).
QList<QPair<uint, uint>> grantsTo(Classroom& room, uint uid)
{
    QList<QPair<uint, uint>> grants;
    // In these events a holds the kind of id, b the base and c the limit. Other kinds are passed
    // over, so the list holds object blocks only, in the order received.
    for (const OrvixSdk::RoomEvent& event : room.driver().member(uid)->received(OrvixSdk::RoomEventKind::AtomicId)) {
        if (event.a == OrvixSdk::ATOMIC_ID_OBJECT_BLOCK)
            grants << qMakePair(uint(event.b), uint(event.c));
    }
    return grants;
}

} // namespace

// Qt Test runs init() before each test function and also before each row of a _data table, so no
// row sees state left in BoardGlobalData by the row before.
class TestBoardGlobalData : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // Returns the path, or an empty string if the file can't be opened or is written only in part.
    // Each call reuses the same name, and Truncate keeps the tail of a longer earlier file from
    // surviving. The QFile closes on return, which flushes the content before anyone reads it.
    QString writeLabels(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("AI.txt"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
            return QString();
        return path;
    }

private slots:
    void initTestCase()
    {
        // The sink goes in first so that messages from the start of the model are captured too.
        // The user configuration has to exist before its uid can be set, and the uid is in place
        // before the model starts.
        VX::setLogSink(LogCapture::sink);
        VX::setLogMinLevel(VX::LOG_LEVEL_DEBUG);
        QVERIFY(m_dir.isValid());
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("board-user")));
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        QVERIFY(ModelTest::startModel());
    }
    void cleanupTestCase()
    {
        // The model stops while the sink is still installed, so its last messages still go to the
        // capture.
        ModelTest::stopModel();
        VX::setLogSink(nullptr);
    }
    void init()
    {
        // reset() keeps the label file path, as sampleModeAfterReset() shows, so the path is
        // emptied separately. The log is cleared last, so anything logged by these two calls isn't
        // counted in the test.
        data()->reset();
        data()->setSampleFilePath(QString());
        LogCapture::clear();
    }

    void penSettingsSignalOnlyOnChange()
    {
        QSignalSpy width(data(), &BoardGlobalData::writingWidthChanged);
        QSignalSpy writing(data(), &BoardGlobalData::writingColorChanged);
        QSignalSpy text(data(), &BoardGlobalData::textColorChanged);

        QCOMPARE(data()->writingWidth(), 4);
        QCOMPARE(data()->writingColor(), VX::castToColor(VX::BoardColorBlue));
        // These are the values already in force after reset(), so no setter may signal. Counts
        // can't be negative, so a sum of zero proves that each of the three is zero.
        data()->setWritingWidth(4);
        data()->setWritingColor(VX::castToColor(VX::BoardColorBlue));
        data()->setTextColor(VX::castToColor(VX::BoardColorBlue));
        QCOMPARE(width.count() + writing.count() + text.count(), 0);

        data()->setWritingWidth(8);
        data()->setWritingWidth(8);
        data()->setWritingColor(VX::castToColor(VX::BoardColorGreen));
        data()->setWritingColor(VX::castToColor(VX::BoardColorGreen));
        data()->setTextColor(VX::castToColor(VX::BoardColorPink));
        QCOMPARE(width.count(), 1);
        QCOMPARE(writing.count(), 1);
        QCOMPARE(text.count(), 1);
        QCOMPARE(data()->writingWidth(), 8);
    }

    void resetPen_data()
    {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<int>("code");
        QTest::newRow("main tool bar mode 0") << true << 1;
        QTest::newRow("modes 1 and 2") << false << 2;
    }
    void resetPen()
    {
        QFETCH(bool, primary);
        QFETCH(int, code);
        // Every value starts away from its default, so the checks below can pass only if
        // resetPen() really writes them: width goes from 14 to 4 and text size from 80 to 50.
        data()->setWritingWidth(14);
        data()->setTextSize(80);
        data()->setWritingColor(VX::castToColor(VX::BoardColorYellow));
        data()->setTextColor(VX::castToColor(VX::BoardColorYellow));
        // The spies are created after the setters, so they see resetPen() alone. It changes the
        // values without signalling, so whoever shows the pen can't rely on these signals after a
        // reset.
        QSignalSpy width(data(), &BoardGlobalData::writingWidthChanged);
        QSignalSpy writing(data(), &BoardGlobalData::writingColorChanged);
        QSignalSpy text(data(), &BoardGlobalData::textColorChanged);
        data()->resetPen(primary);
        QCOMPARE(data()->writingColor(), VX::castToColor(code));
        QCOMPARE(data()->textColor(), VX::castToColor(code));
        QCOMPARE(data()->writingWidth(), 4);
        QCOMPARE(data()->textSize(), 50);
        QCOMPARE(width.count() + writing.count() + text.count(), 0);
    }

    void unitCounter()
    {
        QCOMPARE(data()->nextUnitId(), 1);
        // The counter holds the last number used, not the next one: storing 57 makes the next unit
        // 58.
        data()->setUnitCounter(57);
        QCOMPARE(data()->nextUnitId(), 58);
    }

    void idsWithoutARange()
    {
        QVERIFY(!data()->hasIdRange());
        // 0 means that no id is available, so it can never be a real object id.
        QCOMPARE(data()->nextObjectId(), 0);
        QCOMPARE(data()->nextObjectId(), 0);
        QVERIFY(!data()->hasIdRange());
        // Logged once however often it is asked.
        QCOMPARE(LogCapture::count(QStringLiteral("no board object id left")), 1);
    }

    void idsStayInsideTheRange()
    {
        // The base is excluded and the limit included: (100, 1100) yields 101 to 1100, exactly
        // 1000 ids.
        data()->setIdRange(100, 1100);
        QVERIFY(data()->hasIdRange());
        QCOMPARE(data()->nextObjectId(), 101);
        QCOMPARE(data()->nextObjectId(), 102);
        int last = 102;
        // Starts at 103 and ends on the first 0. Checking each id against last + 1 catches gaps
        // and repeats as well as an overrun.
        for (int id = data()->nextObjectId(); id != 0; id = data()->nextObjectId()) {
            QCOMPARE(id, last + 1);
            last = id;
        }
        // The ids above 1100 belong to other members' blocks.
        QCOMPARE(last, 1100);
        QCOMPARE(data()->nextObjectId(), 0);
        QCOMPARE(LogCapture::count(QStringLiteral("no board object id left")), 1);
        // A new block starts counting afresh and logs again when it runs out.
        data()->setIdRange(5000, 5001);
        // A block of (5000, 5001) holds a single id, so the second call already finds it empty.
        QCOMPARE(data()->nextObjectId(), 5001);
        QCOMPARE(data()->nextObjectId(), 0);
        QCOMPARE(LogCapture::count(QStringLiteral("no board object id left")), 2);
    }

    void idsNeverLeaveSixteenBits()
    {
        // The upper end is cut at 65535 whatever limit was given. Of the nominal 65535 to 70000
        // only the first id is handed out, then 0.
        data()->setIdRange(65534, 70000);
        QCOMPARE(data()->nextObjectId(), 65535);
        QCOMPARE(data()->nextObjectId(), 0);
    }

    void exhaustedRangeAsksTheRoomOnce_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<uint>("blockSize");
        // The size of a granted block depends on the identity with which the local member entered.
        QTest::newRow("teacher") << uint(OrvixSdk::IDENTITY_TEACHER) << 5000u;
        QTest::newRow("student") << uint(OrvixSdk::IDENTITY_STUDENT) << 1000u;
    }
    void exhaustedRangeAsksTheRoomOnce()
    {
        QFETCH(uint, identity);
        QFETCH(uint, blockSize);
        Classroom room;
        QVERIFY(room.enter(kLocal, identity));
        const VX::Test::QueuedSignalSpy granted(VX::ZoneFrameWrapper::getInstance(), &VX::ZoneFrameWrapper::signal_on_atomic_id_notify);

        // One id is left, 11. The two calls that follow both return 0, yet together they may cause
        // only one request while the grant is on its way.
        data()->setIdRange(10, 11);
        QCOMPARE(data()->nextObjectId(), 11);
        QCOMPARE(data()->nextObjectId(), 0);
        QCOMPARE(data()->nextObjectId(), 0);
        // The grant may arrive before a wait would start: count it instead.
        QTRY_VERIFY_WITH_TIMEOUT(granted.count() >= 1, 5000);
        // Settling after the first grant gives a second one time to show up; without it the exact
        // count could pass too early.
        ModelTest::settle();
        QCOMPARE(granted.count(), 1);
        QCOMPARE(granted.at(0).at(0).toUInt(), 0u);
        const uint base = granted.at(0).at(1).toUInt();
        const uint limit = granted.at(0).at(2).toUInt();
        // Since the base itself is never handed out, limit minus base is the number of usable ids.
        QCOMPARE(limit - base, blockSize);

        // The room handed out exactly that one block: the next member's starts above it.
        QVERIFY(room.ensureHelper());
        QCOMPARE(room.driver().requestAtomicIds(Classroom::kHelper, OrvixSdk::ATOMIC_ID_OBJECT_BLOCK, 1), 0);
        ModelTest::settle();
        const QList<QPair<uint, uint>> helper = grantsTo(room, Classroom::kHelper);
        QCOMPARE(helper.size(), 1);
        // Neighbouring blocks share a boundary number but no id: if the local block were (0,
        // 5000), the helper's would start at base 5000 and its first id would be 5001. A second
        // request by the local member would have pushed this base higher.
        QCOMPARE(helper.first().first, limit);

        // With the grant stored the next request goes out only when that block runs out.
        data()->setIdRange(int(base), int(limit));
        QCOMPARE(data()->nextObjectId(), int(base) + 1);
        ModelTest::settle();
        QCOMPARE(granted.count(), 1);
    }

    void memberQuestions()
    {
        // Outside a room nothing can be read: everything is no, names are empty.
        QVERIFY(!data()->isTeacher(kHighTeacher));
        QVERIFY(!data()->isAuthorized(kAuthorizedStudent));
        QVERIFY(data()->userName(kHighTeacher).isEmpty());
        // Ownership is decided by comparing with the local uid, which comes from the user
        // configuration, so it works without a room.
        QVERIFY(data()->canModify(kLocal));
        QVERIFY(!data()->canModify(kHighTeacher));

        Classroom room;
        QVERIFY(room.enter(kLocal, OrvixSdk::IDENTITY_STUDENT));
        QVERIFY(room.join(kHighTeacher, OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(room.join(kAuthorizedStudent, OrvixSdk::IDENTITY_STUDENT, 0, OrvixSdk::USER_STATE_AUTH));

        QCOMPARE(data()->localUserId(), kLocal);
        QVERIFY(data()->isLocalUser(kLocal));
        QVERIFY(!data()->isLocalUser(kHighTeacher));
        QVERIFY(data()->isTeacher(kHighTeacher));
        QVERIFY(!data()->isTeacher(kAuthorizedStudent));
        // Without an argument the question is about the local member, here a student.
        QVERIFY(!data()->isTeacher());
        QVERIFY(data()->isAuthorized(kAuthorizedStudent));
        // Authorization is a state of its own: being a teacher doesn't imply it.
        QVERIFY(!data()->isAuthorized(kHighTeacher));
        QVERIFY(!data()->isAuthorized());
        QCOMPARE(data()->userName(kHighTeacher), QStringLiteral("m%1").arg(kHighTeacher));
        QVERIFY(data()->userName(999).isEmpty());
        QVERIFY(!data()->isTeacher(999));
        // A student changes only what the student made.
        QVERIFY(data()->canModify(kLocal));
        QVERIFY(!data()->canModify(kAuthorizedStudent));
        QVERIFY(!data()->canModify(kHighTeacher));
        // The local member leaves before entering again under another identity. The answers below
        // must follow the current room and not the student role held before.
        room.leave();

        Classroom taught;
        QVERIFY(taught.enter(kLocal, OrvixSdk::IDENTITY_TEACHER));
        QVERIFY(data()->isTeacher());
        QVERIFY(data()->isTeacher(kLocal));
        // A teacher may change anything, even objects of owners who weren't joined to this room.
        QVERIFY(data()->canModify(kAuthorizedStudent));
        QVERIFY(data()->canModify(kHighTeacher));
    }

    void zOrderQueueSkipsGoneObjects()
    {
        auto* deleted = new TestStandardObject(QRectF(0, 0, 1, 1), nullptr);
        auto* waiting = new TestStandardObject(QRectF(0, 0, 1, 1), nullptr);
        auto* destroyed = new TestStandardObject(QRectF(0, 0, 1, 1), nullptr);
        QSignalSpy waitingModified(waiting, &TestStandardObject::modified);
        // Until a value is granted, a new object is drawn above every placed one.
        QCOMPARE(waiting->zOrder(), -1);
        QCOMPARE(waiting->zValue(), VX::BoardStandardObject::UngrantedZValue);

        // The queue is empty here, so the 3 goes to nobody and isn't kept for objects queued
        // later: waiting gets 7 below, not 3.
        data()->applyZOrder(3);
        data()->queueForZOrder(deleted);
        data()->queueForZOrder(waiting);
        data()->queueForZOrder(destroyed);
        QCOMPARE(data()->zOrderQueueSize(), 3);

        // Deleted outright: its entry stays behind, empty.
        delete deleted;
        // Removed through destroy: it leaves the queue at once.
        destroyed->destroy();
        QCOMPARE(data()->zOrderQueueSize(), 2);

        // Two entries remain, the empty one left by the deleted object and waiting. One call skips
        // the first, gives 7 to the second with a single modified signal, and leaves the queue
        // empty.
        data()->applyZOrder(7);
        QCOMPARE(waiting->zOrder(), 7);
        QCOMPARE(waiting->zValue(), 7.0);
        QCOMPARE(waitingModified.count(), 1);
        QCOMPARE(data()->zOrderQueueSize(), 0);

        // An object leaves the queue once it has its value, so a later grant can't move it again.
        data()->applyZOrder(8);
        QCOMPARE(waiting->zValue(), 7.0);
        QCOMPARE(waitingModified.count(), 1);
        delete waiting;
        // Delivers any pending deleteLater() deletions now, for all receivers, so none is left
        // over for a later test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void sampleLabels_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("labels");
        const QByteArray longest(64, 'x');
        QTest::newRow("plain") << QByteArray("a\nb\n") << QStringList{"a", "b"};
        QTest::newRow("blank line and spaces") << QByteArray("  a \n\nb") << QStringList{"a", "b"};
        QTest::newRow("windows line ends") << QByteArray("x\r\ny\r\n") << QStringList{"x", "y"};
        QTest::newRow("climbing out") << QByteArray("../x\n..\n.\nok\n") << QStringList{"ok"};
        // A slash of either kind drops the whole line; the label isn't cut at the separator.
        QTest::newRow("separators") << QByteArray("a/b\n/abs\nc\\d\nfine\n") << QStringList{"fine"};
        // The literal is split because b and e are hex digits: written as one, the escape would
        // swallow them and no longer mean character 1.
        QTest::newRow("control character") << QByteArray("\x01" "bell\ngood\n") << QStringList{"good"};
        // A label that is too long is skipped, not shortened to 64 characters.
        QTest::newRow("64 kept, 65 skipped") << longest + "\n" + longest + "y\n" << QStringList{QString(longest)};
        QTest::newRow("nothing usable") << QByteArray("\n\n/\n") << QStringList();
        QByteArray many;
        QStringList first;
        for (int i = 0; i < 1005; ++i) {
            many += QByteArray::number(i) + '\n';
            if (i < 1000)
                first << QString::number(i);
        }
        QTest::newRow("only the first 1000") << many << first;
        QTest::newRow("over 64 KiB refused") << QByteArray(64 * 1024 + 1, 'z') << QStringList();
    }
    void sampleLabels()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, labels);
        const QString path = writeLabels(content);
        QVERIFY(!path.isEmpty());
        data()->setSampleFilePath(path);
        QCOMPARE(data()->sampleLabels(), labels);
        QCOMPARE(data()->isSampleMode(), !labels.isEmpty());
        // value(0) yields an empty string for an empty list, so this one check covers both cases:
        // the first label is chosen by default, or there is none.
        QCOMPARE(data()->sampleLabel(), labels.value(0));
    }

    void sampleModeAfterReset()
    {
        data()->setSampleFilePath(writeLabels("circle\nsquare\n"));
        QVERIFY(data()->sampleLabels().size() == 2);
        QVERIFY(data()->isSampleMode());
        // Picks the label that isn't the default, so the check at the end can tell a forgotten
        // choice from a kept one.
        data()->setSampleLabel(QStringLiteral("square"));
        data()->reset();
        // Asking for the mode doesn't read the file again; only sampleLabels() below does. Until
        // then the mode stays off, although the path is still set.
        QVERIFY(!data()->isSampleMode());
        QVERIFY(data()->sampleLabel().isEmpty());
        // Read again on the next question.
        QCOMPARE(data()->sampleLabels(), (QStringList{"circle", "square"}));
        QCOMPARE(data()->sampleLabel(), QStringLiteral("circle"));
    }

    void noLabelFileNoSampling()
    {
        data()->setSampleFilePath(m_dir.filePath(QStringLiteral("missing.txt")));
        QVERIFY(data()->sampleLabels().isEmpty());
        QVERIFY(!data()->isSampleMode());
    }

    void cursorScaling_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QSize>("pictureSize");
        QTest::newRow("mouse select, 32 px, used as it is") << int(BoardPenImageCache::MouseSelect) << QSize(32, 32);
        QTest::newRow("red pen, 64 px, scaled") << int(BoardPenImageCache::PenRed) << QSize(64, 64);
        QTest::newRow("eraser, 64 px, scaled") << int(BoardPenImageCache::Eraser) << QSize(64, 64);
    }
    void cursorScaling()
    {
        QFETCH(int, code);
        QFETCH(QSize, pictureSize);
        // Cursors are kept by code for the life of the cache, so one made earlier would bring its
        // own hot spot into this check.
        BoardPenImageCache::instance().clear();
        const QPixmap picture(BoardPenImageCache::resourcePath(code));
        QCOMPARE(picture.size(), pictureSize);

        const QCursor cursor = BoardPenImageCache::instance().cursor(code, QPoint(0, 16));
        QCOMPARE(cursor.pixmap().size(), QSize(32, 32));
        // The hot spot is given in the coordinates of the finished 32 by 32 cursor. It isn't
        // scaled along with a 64 px picture, where (0, 16) would otherwise become (0, 8).
        QCOMPARE(cursor.hotSpot(), QPoint(0, 16));
        if (pictureSize == QSize(32, 32))
            QCOMPARE(cursor.pixmap().toImage(), picture.toImage());
        else
            QCOMPARE(cursor.pixmap().toImage(),
                     picture.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).toImage());
        // Kept by code: a second request gets the first cursor.
        QCOMPARE(BoardPenImageCache::instance().cursor(code, QPoint(5, 5)).hotSpot(), QPoint(0, 16));
    }

    void indicatorPictures()
    {
        BoardPenImageCache& cache = BoardPenImageCache::instance();
        cache.clear();
        // Without a size the picture comes out at half its own: 64 px gives 32 for the pen, 32 px
        // gives 16 for the mouse.
        QCOMPARE(cache.pixmap(BoardPenImageCache::PenRed).size(), QSize(32, 32));
        QCOMPARE(cache.pixmap(BoardPenImageCache::MouseSelect).size(), QSize(16, 16));
        // A requested size is met exactly, even if that distorts a square picture.
        QCOMPARE(cache.pixmap(BoardPenImageCache::PenRed, QSize(20, 12)).size(), QSize(20, 12));
        // An unknown code gives a null pixmap, also when a size is asked for, so callers can test
        // with isNull().
        QVERIFY(cache.pixmap(99).isNull());
        QVERIFY(cache.pixmap(99, QSize(10, 10)).isNull());
    }
};

VX_TEST_MAIN(TestBoardGlobalData)
#include "tst_boardglobaldata.moc"
