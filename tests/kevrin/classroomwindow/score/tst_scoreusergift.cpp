// The teacher's member gift list: item states as the flow moves them, rows that follow the
// room, the state cell's reminder, the avatars and the pending set of the picture scaler.

#include "scoretestsupport.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "driverroomentry.h"
#include "httpserver.h"
#include "orvixdriver.h"

#include "base/imagescalingtask.h"
#include "base/locale.h"
#include "kevrin/classroomwindow/score/scoreusergiftinfoitem.h"
#include "kevrin/classroomwindow/score/scoreusergiftinfomanager.h"
#include "kevrin/classroomwindow/score/scoreusergifttabledelegate.h"
#include "kevrin/classroomwindow/score/scoreusergifttablemodel.h"
#include "kevrin/classroomwindow/score/scoreusergifttableview.h"
#include "kevrin/settings/userconfig.h"

#include <QPixmapCache>
#include <QSignalSpy>

#include <atomic>
#include <thread>

using namespace VX;
using VX::Test::DriverRoomEntry;
using VX::Test::HttpScript;
using VX::Test::HttpServer;
using VX::Test::OrvixDriver;
using Item = VX::ScoreUserGiftInfoItem;

namespace {

// Differs from every member uid used in the tests, so the teacher is never mistaken for a listed
// member.
constexpr quint32 kTeacher = 9000;

// Builds one member of the reply. The name comes from the uid, so 11 becomes "m11", and the gift
// id follows the gift name: 0 without a gift, 7 with one, so the two never disagree.
UserGiftInfo info(quint32 uid, const QString& gift = QString(), bool maxPeriod = false, const QString& photo = QString())
{
    UserGiftInfo i;
    i.uid = uid;
    i.mem_name = QStringLiteral("m%1").arg(uid);
    i.gift_name = gift;
    i.gift_id = gift.isEmpty() ? 0 : 7;
    i.is_get_max_period_gift = maxPeriod;
    i.photo_url = photo;
    return i;
}

GetUserGiftInfoResponse reply(const QVector<UserGiftInfo>& infos)
{
    GetUserGiftInfoResponse r;
    r.code = 0;
    r.infos = infos;
    return r;
}

// Returns a set so that comparisons do not depend on the order of the rows. A set also hides
// duplicates, so a test that cares about the number of rows has to check rowCount as well.
QSet<quint32> rowsOf(const ScoreUserGiftTableModel& model)
{
    const QVector<quint32> uids = model.inClassUids();
    return QSet<quint32>(uids.begin(), uids.end());
}

} // namespace

// All tests share one room, entered once in initTestCase, with student 11 and observer 13 inside
// and members 12 and 14 outside. A test that changes the room has to restore this, because later
// ones expect member 11 in row 0. The item managers and models, in contrast, are made afresh in
// each test.
class TestScoreUserGift : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    DriverRoomEntry m_room;

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::startApiServer(m_server));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000143")));
        QVERIFY(m_room.enter(8643, kTeacher, OrvixSdk::IDENTITY_TEACHER, "T", "conn-gift"));
        QCOMPARE(m_room.driver()->join(11, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("s11")), 0);
        QCOMPARE(m_room.driver()->join(13, OrvixSdk::IDENTITY_OBSERVER, QStringLiteral("o13")), 0);
        // The joins are carried through and their pending events handled here, so the first test
        // already finds 11 and 13 in the room.
        OrvixDriver::waitIdle();
        QCoreApplication::processEvents();
    }

    void cleanupTestCase()
    {
        // The room is left before the frame wrapper is shut down and destroyed; the user config
        // and the server go after it.
        m_room.leave();
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
        UserConfig::DestroyInstance();
        VX::Test::stopApiServer(m_server);
    }

    // Item states: the first state from the reply, then one event.
    void transitions_data()
    {
        // When true, a second member, 12, has already chosen "Ball". This decides the first state
        // of member 11: GiftNone while nobody has chosen, RemindAvailable once somebody has.
        QTest::addColumn<bool>("someoneChose");
        QTest::addColumn<int>("start");     // -1: the state the reply gives
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("gift");
        QTest::newRow("nobody chose") << false << -1 << "" << int(Item::GiftNone) << "";
        QTest::newRow("someone chose") << true << -1 << "" << int(Item::RemindAvailable) << "";
        QTest::newRow("chosen from none") << false << -1 << "chosen" << int(Item::GiftChosen) << "Kite";
        QTest::newRow("chosen while choosing") << false << int(Item::GiftChoosing) << "chosen" << int(Item::GiftChosen)
                                               << "Kite";
        // A choice is taken over from GiftNone and GiftChoosing only. In the two remind states the
        // event leaves both the state and the empty gift name as they were.
        QTest::newRow("chosen while remindable") << true << -1 << "chosen" << int(Item::RemindAvailable) << "";
        QTest::newRow("chosen while reminded") << true << int(Item::RemindPending) << "chosen" << int(Item::RemindPending)
                                               << "";
        // Receiving the gift item clears the gift. The member can then be reminded again, unless
        // the notice reports the max period gift, which leads to MaxPeriodGift.
        QTest::newRow("gift item, next stage") << false << int(Item::GiftChosen) << "item" << int(Item::RemindAvailable)
                                               << "";
        QTest::newRow("gift item, final stage") << false << int(Item::GiftChosen) << "item-max"
                                                << int(Item::MaxPeriodGift) << "";
        QTest::newRow("reminder sent") << true << -1 << "pending" << int(Item::RemindPending) << "";
        QTest::newRow("reminder failed") << true << int(Item::RemindPending) << "failed" << int(Item::RemindAvailable)
                                         << "";
        // Joining again drops an unfinished choice back to RemindAvailable, while GiftChosen
        // survives it. The expected gift of the latter is empty because setState sets no gift
        // name.
        QTest::newRow("choosing, joins again") << false << int(Item::GiftChoosing) << "join" << int(Item::RemindAvailable)
                                               << "";
        QTest::newRow("chosen, joins again") << true << int(Item::GiftChosen) << "join" << int(Item::GiftChosen) << "";
    }

    void transitions()
    {
        QFETCH(bool, someoneChose);
        QFETCH(int, start);
        QFETCH(QString, event);
        QFETCH(int, state);
        QFETCH(QString, gift);
        ScoreUserGiftInfoManager manager;
        QVector<UserGiftInfo> infos{info(11)};
        if (someoneChose)
            infos << info(12, QStringLiteral("Ball"));
        manager.updateInfos(reply(infos));
        Item* item = manager.item(11);
        QVERIFY(item);
        // A start of -1 keeps the state that updateInfos worked out; any other value overrides it
        // before the event.
        if (start >= 0)
            item->setState(start);
        QSignalSpy changed(item, &Item::itemStateChanged);
        // An empty event matches none of the branches, so those rows check the first state alone.
        if (event == QLatin1String("chosen")) {
            manager.onGiftChosen(11, QStringLiteral("Kite"));
        } else if (event.startsWith(QLatin1String("item"))) {
            // This branch serves both "item" and "item-max"; only the flag in the notice differs.
            GetGiftItemNotifyResp notice;
            notice.uid = 11;
            notice.is_get_max_period_gift = event == QLatin1String("item-max");
            // Gives the item an id, a name and a URL first, so that the checks after the notice
            // show them being cleared and not merely empty from the start.
            item->setGift(7, QStringLiteral("Old"), QStringLiteral("http://x/old.png"));
            manager.onGiftItemReceived(notice);
            // QCOMPARE wants the same type on both sides, hence the qint64 around the zero.
            QCOMPARE(item->giftId(), qint64(0));
            QVERIFY(item->giftUrl().isEmpty());
        } else if (event == QLatin1String("pending")) {
            manager.setRemindPending(11);
        } else if (event == QLatin1String("failed")) {
            manager.setRemindFailed(11);
        } else if (event == QLatin1String("join")) {
            // The manager's slot is called directly with a made-up user, so the shared room is not
            // touched.
            UserInfo user;
            user.uid = 11;
            user.identity = OrvixSdk::IDENTITY_STUDENT;
            manager.onRemoteUserAdded(user);
            QVERIFY(item->isInClass());
        }
        QCOMPARE(item->state(), state);
        QCOMPARE(item->giftName(), gift);
        // A reminder is possible in RemindAvailable only; RemindPending must refuse although it
        // shows the same text.
        QCOMPARE(item->canRemind(), gift.isEmpty() && state == Item::RemindAvailable);
        // Events for members without an item change nothing.
        manager.onGiftChosen(4242, QStringLiteral("x"));
        manager.setRemindPending(4242);
        // The count stays at one, or two when someoneChose is set: unknown uids must not create
        // items.
        QCOMPARE(manager.items().size(), infos.size());
    }

    void texts()
    {
        ScoreUserGiftInfoManager manager;
        manager.updateInfos(reply({info(11)}));
        Item* item = manager.item(11);
        // Both remind states share one text, so the text alone cannot tell them apart. GiftChosen
        // is not in this table.
        const QList<QPair<int, QString>> expected{
            {Item::GiftNone, QStringLiteral("IDS_NONE_GIFT")},         {Item::RemindPending, QStringLiteral("IDS_REMIND_GIFT")},
            {Item::RemindAvailable, QStringLiteral("IDS_REMIND_GIFT")}, {Item::GiftChoosing, QStringLiteral("IDS_GIFT_CHOICING")},
            {Item::MaxPeriodGift, QStringLiteral("IDS_GET_MAX_PERIOD_GIFT")}};
        for (const auto& pair : expected) {
            item->setState(pair.first);
            QCOMPARE(item->stateText(), Locale::GetInstance()->GetStringFromID(pair.second));
            // The comparison above would also hold if both sides were empty, so the text is
            // checked for content too.
            QVERIFY(!item->stateText().isEmpty());
        }
        // 9 is none of the states, and the text must come out empty instead of keeping the
        // previous one.
        item->setState(9);
        QVERIFY(item->stateText().isEmpty());
        manager.onGiftChosen(11, QStringLiteral("x")); // state 9: unchanged
        QCOMPARE(item->state(), 9);
    }

    // Rows are the members in the room as students; they follow joins and leaves.
    void rowsFollowTheRoom()
    {
        ScoreUserGiftInfoManager manager;
        // Four cases in one reply: 11 is a student in the room, 12 has not joined, 13 is there as
        // an observer, and 14 has a gift but is absent. Only 11 may become a row.
        manager.updateInfos(reply({info(11), info(12), info(13), info(14, QStringLiteral("Kite"))}));
        // Member 14 counts as having chosen even while outside the room.
        QCOMPARE(manager.isNoneChosen(), false);
        QCOMPARE(manager.tipsReceiverUids(), QVector<quint32>{11});
        ScoreUserGiftTableModel model;
        model.setItems(manager.items());
        QCOMPARE(rowsOf(model), QSet<quint32>{11});
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("m11"));
        // With a single row, index(1, 1) is out of range and therefore invalid, and data() must
        // answer it with an invalid value.
        QVERIFY(!model.data(model.index(1, 1)).isValid());
        // Column 0 has no display text; the member is identified through UidRole.
        QVERIFY(!model.data(model.index(0, 0), Qt::DisplayRole).isValid());
        QCOMPARE(model.data(model.index(0, 0), ScoreUserGiftTableModel::UidRole).toUInt(), 11u);

        // Created after setItems, so it records only the changes caused by the joins and leaves
        // below.
        QSignalSpy counts(&model, &ScoreUserGiftTableModel::userCountChanged);
        QCOMPARE(m_room.driver()->join(12, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("s12")), 0);
        // The rows follow the room with a delay, so they are polled. The extra parentheses keep
        // the macro from splitting its arguments at the comma inside the braces.
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(model), (QSet<quint32>{11, 12}), 10000);
        QCOMPARE(counts.last().at(0).toInt(), 2);
        // The receivers follow the room like the rows do, so 12 is now included.
        QCOMPARE(manager.tipsReceiverUids(), (QVector<quint32>{11, 12}));

        QCOMPARE(m_room.driver()->leave(11), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(model), QSet<quint32>{12}, 10000);
        QCOMPARE(counts.last().at(0).toInt(), 1);
        // An observer never becomes a row.
        QVERIFY(!rowsOf(model).contains(13));

        // Brings the room back to how initTestCase left it, with 11 in and 12 out, for the tests
        // that follow.
        QCOMPARE(m_room.driver()->join(11, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("s11")), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(model), (QSet<quint32>{11, 12}), 10000);
        QCOMPARE(m_room.driver()->leave(12), 0);
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf(model), QSet<quint32>{11}, 10000);
    }

    // One reminder per click: the press asks, the panel marks the member reminded, the
    // release finds the button disabled.
    void stateCellClick()
    {
        ScoreUserGiftInfoManager manager;
        // The gift of member 14 puts 11 into RemindAvailable instead of GiftNone. As 14 is not in
        // the room, the table has just the one row.
        manager.updateInfos(reply({info(11), info(14, QStringLiteral("Kite"))}));
        ScoreUserGiftTableView view;
        view.resize(400, 300);
        view.giftModel()->setItems(manager.items());
        QCOMPARE(manager.item(11)->state(), int(Item::RemindAvailable));
        // Both objects live in the same thread, so the connection is direct: the item is
        // RemindPending before the signal returns, and so before the release of the same click
        // arrives.
        connect(&view, &ScoreUserGiftTableView::remindChooseGift, &manager, &ScoreUserGiftInfoManager::setRemindPending);
        QSignalSpy reminded(&view, &ScoreUserGiftTableView::remindChooseGift);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // visualRect gives viewport coordinates, which is why the clicks go to the viewport and
        // not to the view.
        const QRect cell = view.visualRect(view.giftModel()->index(0, 2));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(reminded.count(), 1);
        QCOMPARE(reminded.at(0).at(0).toUInt(), 11u);
        QCOMPARE(manager.item(11)->state(), int(Item::RemindPending));
        // The member is still RemindPending, so a whole second click must leave the count at 1.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(reminded.count(), 1);
        // Available again: the next click reminds once more.
        manager.setRemindFailed(11);
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        QCOMPARE(reminded.count(), 2);
        // Other columns remind nobody.
        manager.setRemindFailed(11);
        // The member can be reminded again at this point, so only the column, 1 instead of 2,
        // keeps the count at 2.
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.visualRect(view.giftModel()->index(0, 1)).center());
        QCOMPARE(reminded.count(), 2);
    }

    // The default avatar until the photo is downloaded and scaled; then the member's own.
    void avatar()
    {
        const QString photo = m_server.url(QStringLiteral("/photos/m11.png"));
        m_server.setReply("/photos/m11.png", ScoreTest::pictureReply<HttpScript>(ScoreTest::png(Qt::magenta, 120, 80), 200));
        const QString path = ScoreUserGiftTableModel::avatarPath(photo);
        // Removes a picture left by an earlier run; otherwise the default avatar would not be what
        // comes first.
        QFile::remove(path);
        QCOMPARE(ScoreUserGiftTableDelegate::avatarFileFor(path), ScoreUserGiftTableDelegate::defaultAvatar());
        // An invalid value, as a model may give for a missing path, leads to the default avatar
        // just like a missing file.
        QCOMPARE(ScoreUserGiftTableDelegate::avatarFileFor(QVariant()), ScoreUserGiftTableDelegate::defaultAvatar());

        ScoreUserGiftInfoManager manager;
        manager.updateInfos(reply({info(11, QString(), false, photo)}));
        ScoreUserGiftTableView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.giftModel()->setItems(manager.items());
        QCOMPARE(view.giftModel()->data(view.giftModel()->index(0, 0), ScoreUserGiftTableModel::AvatarPathRole).toString(),
                 path);
        // The key joins path and size, so the test finds the scaled picture only under the same 68
        // x 68 that was asked for in the scaling.
        const QString key = ImageScalingTask::cacheKey(path, QSize(68, 68));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 20000);
        // The macro evaluates the lambda anew on each poll. Every round repaints the viewport at
        // once and then looks in the pixmap cache. The source is 120 x 80, so a cached size of 68
        // x 68 shows that the scaled picture was stored, not the original.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                view.viewport()->repaint();
                QPixmap cached;
                return QPixmapCache::find(key, &cached) && cached.size() == QSize(68, 68);
            }(),
            20000);
        // The task stays pending until its run has returned, a moment after it handed the picture over.
        QTRY_COMPARE_WITH_TIMEOUT(ScoreUserGiftTableDelegate::avatarFileFor(path), path, 5000);
    }

    // The pending set under load from two threads: a key is pending from the task's making to
    // the end of its run, also while another task for it still waits.
    void pendingFromTwoThreads()
    {
        QTemporaryDir temp;
        const QString dir = temp.path();
        const QString file = dir + QStringLiteral("/p.png");
        QVERIFY(ScoreTest::writeFile(file, ScoreTest::png(Qt::cyan, 16, 16)));
        // The worker threads only count faults, atomically, and the main thread compares the total
        // after both have ended.
        std::atomic<int> faults{0};
        auto work = [&faults, &file](int offset) {
            for (int i = 0; i < 300; ++i) {
                // Each round uses a new height, 8 to 307, so no key repeats within a thread and a
                // leftover from one round cannot hide in the next.
                const QSize size(8 + offset, 8 + i);
                const QString key = ImageScalingTask::cacheKey(file, size);
                auto* task = new ImageScalingTask(file, size);
                // The task is run by hand and not by a thread pool, and the delete below is the
                // one that frees it.
                task->setAutoDelete(false);
                // The key must be pending as soon as the constructor has returned, before anything
                // runs.
                if (!ImageScalingTask::isPending(key))
                    ++faults;
                task->run();
                if (ImageScalingTask::isPending(key))
                    ++faults;
                delete task;
            }
        };
        std::thread a(work, 0);
        std::thread b(work, 100); // widths 8 and 108: keys of the two threads never meet
        // One shared key: pending while either of its two tasks has not run.
        const QString shared = ImageScalingTask::cacheKey(file, QSize(5, 5));
        auto* first = new ImageScalingTask(file, QSize(5, 5));
        auto* second = new ImageScalingTask(file, QSize(5, 5));
        first->setAutoDelete(false);
        second->setAutoDelete(false);
        first->run();
        // One of two tasks has finished, so the set has to count tasks per key; a plain flag would
        // already be cleared here.
        QVERIFY(ImageScalingTask::isPending(shared));
        delete first;
        // Deleting a task that has run must not release the key a second time, or the waiting task
        // would lose its mark.
        QVERIFY(ImageScalingTask::isPending(shared));
        // Destroying a task without running it has to release its key too; otherwise the key would
        // stay pending for good.
        delete second; // never ran
        QVERIFY(!ImageScalingTask::isPending(shared));
        // Both threads use faults and file by reference, so they must end before the total is read
        // and before the locals go away.
        a.join();
        b.join();
        QCOMPARE(faults.load(), 0);
        // A picture that fails to load leaves the set as well.
        auto* broken = new ImageScalingTask(dir + QStringLiteral("/none.png"), QSize(9, 9));
        broken->setAutoDelete(false);
        // The file does not exist, so the load fails, yet the run must still take the key out of
        // the set.
        broken->run();
        QVERIFY(!ImageScalingTask::isPending(ImageScalingTask::cacheKey(dir + QStringLiteral("/none.png"), QSize(9, 9))));
        delete broken;
    }
};

VX_TEST_MAIN(TestScoreUserGift)
#include "tst_scoreusergift.moc"
