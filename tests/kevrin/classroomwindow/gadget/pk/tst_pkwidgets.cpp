/*
 * Checks the widgets of the contest panel by driving them directly and reading back labels,
 * widths, table rows and object names. Scores reach the progress strip as a PKMetaSyncCmd, while
 * members reach the team tables as packages and single updates, with names and presence coming
 * from a driver-backed room. The result card and the sliding panel run on timers whose static
 * durations are shortened for a test and set back at its end. Expected texts are looked up in the
 * loaded locale, so that has to be in place before the data rows are built.
 */
#include "openclass.h"
#include "testenvironment.h"

#include "driverroomentry.h"
#include "orvixdriver.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/gadget/pk/pkwidgets.h"
#include "kevrin/http/classroomregistry.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace VX;
using VX::Test::DriverRoomEntry;
using VX::Test::OrvixDriver;

using PKTest::OpenClass;

namespace {

// The local user's uid; the students in the table test use 11 to 15, so they never collide with
// it.
constexpr quint32 kTeacher = 6000;

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

PKUserInfo record(quint32 uid, int group, int points)
{
    PKUserInfo info;
    info.uid = uid;
    info.group = quint8(group);
    info.praise_count = quint16(points);
    return info;
}

// Rows the table shows, top to bottom, as "name:points".
QStringList shownRows(PKGroupTableView* table)
{
    QStringList rows;
    QAbstractItemModel* model = table->model();
    // Reads through the model, so rows scrolled out of view count too. Column 0 is the name,
    // trimmed of surrounding blanks, and column 1 the points.
    for (int row = 0; row < model->rowCount(); ++row)
        rows << model->index(row, 0).data().toString().trimmed() + ":" + model->index(row, 1).data().toString();
    return rows;
}

} // namespace

class TestPKWidgets : public QObject {
    Q_OBJECT

private:
    DriverRoomEntry m_room;

private slots:
    void initTestCase()
    {
        // Has to come first: the data functions already call ids() while they build their rows.
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000043")));
        UserConfig::GetInstance()->SetUid(kTeacher);
    }

    void cleanupTestCase()
    {
        UserConfig::DestroyInstance();
        ZoneFrameWrapper::getInstance()->Uninit();
        ZoneFrameWrapper::destroyInstance();
    }

    void cleanup() { m_room.leave(); }

    void progressWidths_data()
    {
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("blue");
        QTest::addColumn<QString>("share"); // "half", "least", "most"
        QTest::newRow("0:0") << 0 << 0 << "half";
        QTest::newRow("7:7") << 7 << 7 << "half";
        // Red's true share is 1 percent, below the 3 percent a bar is never narrower than, so the
        // minimum applies; 99:1 is the mirror case. At 1:3 the share is 25 percent and stays as
        // computed.
        QTest::newRow("1:99") << 1 << 99 << "least";
        QTest::newRow("99:1") << 99 << 1 << "most";
        QTest::newRow("1:3") << 1 << 3 << "quarter";
    }

    void progressWidths()
    {
        QFETCH(int, red);
        QFETCH(int, blue);
        QFETCH(QString, share);
        QWidget canvas;
        PKMainWidget panel(&canvas);
        PKProgressWidget* progress = panel.progress();
        PKMetaSyncCmd meta;
        meta.groups = {PKGroupPraise{0, red}, PKGroupPraise{1, blue}};
        progress->updateUI(meta);
        const int span = progress->barSpan();
        QVERIFY(span > 200);
        // Cut down to whole pixels: a span of 410 gives 12.3 and so 12.
        const int least = int(span * 0.03);
        // The animation's end value is known at once, before the bars have moved.
        const int redWidth = progress->redAnimation()->endValue().toInt();
        const int blueWidth = progress->blueAnimation()->endValue().toInt();
        // Blue takes what red leaves, so rounding loses no pixel: a span of 401 splits into 200
        // and 201.
        QCOMPARE(redWidth + blueWidth, span);
        if (share == "half")
            QCOMPARE(redWidth, span / 2);
        else if (share == "least")
            QCOMPARE(redWidth, least);
        else if (share == "most")
            QCOMPARE(redWidth, span - least);
        else
            QCOMPARE(redWidth, span / 4);
        QCOMPARE(progress->redScoreLabel()->text(), QString::number(red));
        QCOMPARE(progress->blueScoreLabel()->text(), QString::number(blue));
        // The bars get there.
        QTRY_COMPARE(progress->redBar()->minimumWidth(), redWidth);
        QTRY_COMPARE(progress->blueBar()->minimumWidth(), blueWidth);
    }

    void teamMessage_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("red");
        QTest::addColumn<QString>("blue");
        QTest::newRow("own red") << 0 << ids("IDS_OUR_SIDE") + ids("IDS_RED_TEAM") << ids("IDS_OTHER_SIDE") + ids("IDS_BLUE_TEAM");
        QTest::newRow("own blue") << 1 << ids("IDS_OTHER_SIDE") + ids("IDS_RED_TEAM") << ids("IDS_OUR_SIDE") + ids("IDS_BLUE_TEAM");
        QTest::newRow("no team") << 255 << ids("IDS_RED_TEAM_MEMBER") << ids("IDS_BLUE_TEAM_MEMBER");
        QTest::newRow("negative") << -1 << ids("IDS_RED_TEAM_MEMBER") << ids("IDS_BLUE_TEAM_MEMBER");
    }

    void teamMessage()
    {
        QFETCH(int, group);
        QFETCH(QString, red);
        QFETCH(QString, blue);
        QWidget canvas;
        PKMainWidget panel(&canvas);
        panel.progress()->updateTeamMessage(group);
        QCOMPARE(panel.progress()->redButton()->text(), red);
        QCOMPARE(panel.progress()->blueButton()->text(), blue);
        // A text missing from the locale could make both sides empty and let the comparisons above
        // pass.
        QVERIFY(!red.isEmpty());
    }

    void tablesFollowPackagesAndMembers()
    {
        QVERIFY(m_room.enter(8610, kTeacher, OrvixSdk::IDENTITY_TEACHER, "T", "conn-pkw"));
        OrvixDriver* driver = m_room.driver();
        for (quint32 uid : {11u, 12u, 13u, 14u, 15u})
            QVERIFY(driver->join(uid, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("<b>n%1</b>").arg(uid)) == 0);
        OrvixDriver::waitIdle();
        QCoreApplication::processEvents();

        QWidget canvas;
        canvas.resize(1200, 700);
        // On the heap because the test deletes the panel itself at the end.
        auto* panel = new PKMainWidget(&canvas);
        PKKVPackage first;
        // The records carry no names; those come from the room's members. Uid 15 has group 0xFF
        // and must show up in neither table.
        for (const PKUserInfo& info : {record(11, 0, 2), record(12, 1, 0), record(13, 0, 5), record(15, 0xFF, 0)})
            first.users.insert(info.uid, info);
        panel->onNewPackageAdded(first);
        PKKVPackage second;
        second.id = 1;
        second.users.insert(14, record(14, 0, 2));
        panel->onNewPackageAdded(second);

        PKGroupTableView* red = panel->progress()->redTable();
        PKGroupTableView* blue = panel->progress()->blueTable();
        // The tables are children of the canvas, as a child of the strip would be clipped to it
        // and could not drop down below. Qt's parent rule therefore does not delete them together
        // with the strip.
        QCOMPARE(red->parentWidget(), &canvas);
        // Most points first, ties by ascending uid; names as plain text.
        QCOMPARE(shownRows(red), (QStringList{"<b>n13</b>:5", "<b>n11</b>:2", "<b>n14</b>:2"}));
        QCOMPARE(shownRows(blue), QStringList{"<b>n12</b>:0"});
        QCOMPARE(red->tableModel()->rows().size(), 3);

        // Uid 14 goes from 2 points to 9 and moves from last place to first. The update for 12
        // names group 7, so its row stays at 0.
        panel->onUserInfoUpdated(record(14, 0, 9));
        panel->onUserInfoUpdated(record(12, 7, 9)); // neither team: ignored
        QCOMPARE(shownRows(red), (QStringList{"<b>n14</b>:9", "<b>n13</b>:5", "<b>n11</b>:2"}));
        QCOMPARE(shownRows(blue), QStringList{"<b>n12</b>:0"});

        // A member who leaves drops out, and comes back with the name on rejoining.
        QVERIFY(driver->leave(13) == 0);
        QTRY_COMPARE(shownRows(red), (QStringList{"<b>n14</b>:9", "<b>n11</b>:2"}));
        QVERIFY(driver->join(13, OrvixSdk::IDENTITY_STUDENT, QStringLiteral("other")) == 0);
        // Uid 13 rejoined as "other", yet the row returns with its first name and its 5 points.
        QTRY_COMPARE(shownRows(red), (QStringList{"<b>n14</b>:9", "<b>n13</b>:5", "<b>n11</b>:2"}));

        // The red button shows and hides its table, and the arrow follows.
        canvas.show();
        // isVisible() is true only while all parents are shown as well, so the canvas and the
        // panel have to be on screen before the click.
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        panel->progress()->redButton()->click();
        QVERIFY(red->isVisible());
        QCOMPARE(panel->progress()->redArrow()->objectName(), QStringLiteral("PKProgressWidgetListDropUp"));
        QVERIFY(red->y() > panel->progress()->height());
        panel->progress()->redButton()->click();
        QVERIFY(!red->isVisible());
        QCOMPARE(panel->progress()->redArrow()->objectName(), QStringLiteral("PKProgressWidgetListDropDown"));
        // The strip takes its tables along when it goes.
        QPointer<PKGroupTableView> gone(red);
        delete panel;
        QVERIFY(gone.isNull());
    }

    void resultCard_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("canGiveScore");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::newRow("red won, cards") << 0 << 1 << "PKResultRedTeamVictory" << ids("IDS_RED_TEAM") + ids("IDS_EVERYONE_GET_ON_CARD");
        QTest::newRow("blue won, cards") << 1 << 1 << "PKResultBlueTeamVictory" << ids("IDS_BLUE_TEAM") + ids("IDS_EVERYONE_GET_ON_CARD");
        QTest::newRow("tie, cards") << 2 << 1 << "PKResultTied" << ids("IDS_NOBODY_GET_CARD");
        QTest::newRow("red won, no cards") << 0 << 0 << "PKResultRedTeamVictory" << QString();
        QTest::newRow("tie, no class open") << 2 << -1 << "PKResultTied" << QString();
    }

    void resultCard()
    {
        QFETCH(int, result);
        QFETCH(int, canGiveScore);
        QFETCH(QString, image);
        QFETCH(QString, message);
        OpenClass open(canGiveScore);
        // With -1 the object is left unregistered, which stands for no class being open.
        if (canGiveScore >= 0)
            registerClassroomWindow(&open, &open);
        QWidget canvas;
        canvas.resize(1000, 700);
        PKResultWidget::lifetimeMs() = 100;
        QPointer<PKResultWidget> card = new PKResultWidget(result, 6, 1, &canvas);
        // The card must have looked up the class in its constructor: it is unregistered before the
        // texts are read.
        unregisterClassroomWindow(&open);
        QCOMPARE(card->size(), QSize(460, 265));
        QVERIFY(card->findChild<QLabel*>(image));
        QStringList texts;
        for (QLabel* label : card->findChildren<QLabel*>(QStringLiteral("PKResultScore")))
            texts << label->text();
        QStringList expected{QStringLiteral("6"), QStringLiteral("1")};
        // The message carries the same object name as the two scores and is found ahead of them;
        // without one, the scores are all there is.
        if (!message.isEmpty())
            expected.prepend(message);
        QCOMPARE(texts, expected);

        QSignalSpy timeout(card.data(), &PKResultWidget::resultTimeout);
        canvas.show();
        card->show();
        QVERIFY(timeout.wait(VX::Test::scaledTimeout(2000)));
        // The card deletes itself once it has timed out, which is why it is held by a QPointer.
        QTRY_VERIFY(card.isNull());
        PKResultWidget::lifetimeMs() = 3000;
    }

    void panelSlidesAndComesBack()
    {
        QWidget canvas;
        canvas.resize(1200, 700);
        PKMainWidget::slideMs() = 20;
        PKMainWidget panel(&canvas);
        panel.move(100, 5);
        panel.show();
        QSignalSpy in(&panel, &PKMainWidget::signalOnToggleIn);
        QSignalSpy out(&panel, &PKMainWidget::signalOnToggleOut);
        panel.toggle()->click();
        QVERIFY(in.wait(VX::Test::scaledTimeout(2000)));
        // Sliding in moves the panel up by the height of the strip, and the button then carries
        // the name of the opposite action. Sliding out must return to the exact starting point.
        QCOMPARE(panel.y(), -panel.progress()->height());
        QVERIFY(panel.isToggledIn());
        QCOMPARE(panel.toggle()->objectName(), QStringLiteral("PKMainWidgetToggleOutButton"));
        panel.toggle()->click();
        QVERIFY(out.wait(VX::Test::scaledTimeout(2000)));
        QCOMPARE(panel.pos(), QPoint(100, 5));
        QCOMPARE(panel.toggle()->objectName(), QStringLiteral("PKMainWidgetToggleInButton"));
        PKMainWidget::slideMs() = 150;
    }
};

VX_TEST_MAIN(TestPKWidgets)
#include "tst_pkwidgets.moc"
