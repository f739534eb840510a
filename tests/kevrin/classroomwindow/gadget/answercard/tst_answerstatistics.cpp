/*
 * Checks the statistics shown for an answer card, from the status JSON to the labels, bars, table
 * rows and buttons. Small text builders put together a status whose times are offsets from one
 * fixed start, a reader turns it into the status struct, and the tests hand that struct to the
 * summary, the table model or the whole window. The table takes names and groups from a live room,
 * so initTestCase() enters one that stays open for all tests, and cleanupTestCase() closes it
 * again.
 */
#include "jsontext.h"
#include "spywait.h"
#include "testenvironment.h"

#include "orvixdriver.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/classroomwindow/gadget/answercard/answerstatisticswidget.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/userconfig.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <QtTest>

#include <memory>

using namespace VX;
using VX::Test::j;
using VX::Test::OrvixDriver;

namespace {

// The builders write each timestamp as an offset from this value, so an expected duration can be
// read off the test data: an answer at kStart + 5000 counts as 00:05.
constexpr qint64 kStart = 1700000000000LL;
constexpr quint32 kLocalUid = 500;

QString ids(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Text that does not parse gives an empty object, so a slip in the builders shows up as an empty
// status and not as a parse error.
AnswerCardGadgetStatus status(const QByteArray& json)
{
    return readAnswerCardStatus(QJsonDocument::fromJson(json).object());
}

// A card on ABCD, right answer B, started at kStart; `answers` is the answers map body.
QByteArray card(const QByteArray& answers, int flag = 1, const QByteArray& options = "['ABCD']",
                const QByteArray& results = "['B']")
{
    // The service's clock stands 65 s after the start; windowLayouts() counts on that for its
    // 00:01:06. j() is applied once to the finished text, which is why entry() returns its part
    // unconverted.
    return j("{'card_flag':" + QByteArray::number(flag) + ",'card_option':" + options + ",'card_result':" + results
             + ",'card_start_ts':" + QByteArray::number(kStart) + ",'server_now_ts':"
             + QByteArray::number(kStart + 65000) + ",'user_answers_map':{" + answers + "}}");
}

// Builds one "uid/name" key with its answers, one per topic in topic order, timed in milliseconds
// after kStart. An empty list is a student who has not answered: counted in the total, but not as
// answered.
QByteArray entry(int uid, const char* name, const QList<QPair<const char*, qint64>>& answers)
{
    QByteArray out = "'" + QByteArray::number(uid) + "/" + name + "':[";
    // The comma goes before each element but the first, since JSON allows none at the end of a
    // list.
    for (int i = 0; i < answers.size(); ++i) {
        out += (i ? "," : "") + QByteArray("{'answer':'") + answers[i].first + "','answer_ts':"
               + QByteArray::number(kStart + answers[i].second) + "}";
    }
    return out + "]";
}

QList<qreal> values(const QtCharts::QBarSet* set)
{
    QList<qreal> out;
    for (int i = 0; i < set->count(); ++i)
        out << set->at(i);
    return out;
}

} // namespace

class TestAnswerStatistics : public QObject {
    Q_OBJECT

private:
    // Kept for the whole run, because the room it drives must outlive each test; cleanupTestCase()
    // releases it after the room is left.
    std::unique_ptr<OrvixDriver> m_driver;

private slots:
    void initTestCase()
    {
        // Loaded before the tests run, as they compare header and toast texts with strings looked
        // up through ids().
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000001")));
        UserConfig::GetInstance()->SetUid(kLocalUid);
        // A room that knows student 11 (with a group) but not student 12.
        auto* wrapper = ZoneFrameWrapper::getInstance();
        // Init() runs only when no zone frame exists yet.
        QVERIFY(wrapper->getZoneFrame() || wrapper->Init());
        m_driver = std::make_unique<OrvixDriver>(8301);
        m_driver->setIdentity(kLocalUid, 9);
        // The room's name for student 11 differs from the "Key Amy" used in the status, so the
        // table test can tell which of the two sources a name came from.
        m_driver->join(11, 6, QStringLiteral("Room Amy"), 3, QStringLiteral("Red"));
        // The spy is in place before EnterRoom(), so a notice that comes quickly is not missed.
        const VX::Test::QueuedSignalSpy connected(wrapper, &ZoneFrameWrapper::signal_on_connect_notify);
        OrvixSdk::RoomParam param;
        param.uid = kLocalUid;
        param.room_id = m_driver->roomId();
        param.nick_name = "Teacher";
        param.connection_string = "conn-stats";
        QCOMPARE(wrapper->EnterRoom(param), 0);
        QVERIFY(VX::Test::waitForSignals(connected));
        // Being connected does not by itself show that student 11 is known, so this polls for up
        // to 5 s until the lookup returns 0.
        QVERIFY(QTest::qWaitFor(
            [] {
                OrvixSdk::UserInfo info;
                return ZoneFrameWrapper::getInstance()->getZoneFrame()->GetUserInfo(11, &info) == 0;
            },
            5000));
    }

    void cleanupTestCase()
    {
        auto* wrapper = ZoneFrameWrapper::getInstance();
        // The order matters: leave the room, let the driver finish its work, drop the driver, and
        // only then take down the wrapper it talked to.
        wrapper->LeaveRoom();
        OrvixDriver::waitIdle();
        m_driver.reset();
        wrapper->Uninit();
        ZoneFrameWrapper::destroyInstance();
        UserConfig::DestroyInstance();
    }

    // "other" and "right" hold one count per letter, split by whether the letter belongs to the
    // right answer. axisMax is 1.5 times the tallest bar: 2 gives 3.0 and 4 gives 6.0.
    void summary_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("topic");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QList<qreal>>("other");
        QTest::addColumn<QList<qreal>>("right");
        QTest::addColumn<qreal>("axisMax");
        // With nobody in the map the rate must not divide by zero, and the time stays 00:00
        // instead of being raised to the one second minimum.
        QTest::newRow("no student") << card("") << 0 << "0/0" << "0%" << "00:00" << "ABCD"
                                    << QList<qreal>{0, 0, 0, 0} << QList<qreal>{0, 0, 0, 0} << 0.0;
        // 2 right of 3 is 66.7 %, cut to 66%. The time is the mean of 3, 5 and 7 s.
        QTest::newRow("A, B and B") << card(entry(1, "a", {{"A", 3000}}) + "," + entry(2, "b", {{"B", 5000}}) + ","
                                            + entry(3, "c", {{"B", 7000}}))
                                    << 0 << "3/3" << "66%" << "00:05" << "ABCD" << QList<qreal>{1, 0, 0, 0}
                                    << QList<qreal>{0, 2, 0, 0} << 3.0;
        // Students 1 to 3 choose B and 4 to 7 choose C, so 3 of 7 is 42.9 %, again cut and not
        // rounded.
        QByteArray seven;
        for (int uid = 1; uid <= 7; ++uid)
            seven += (uid > 1 ? "," : "") + entry(uid, "s", {{uid <= 3 ? "B" : "C", 60000}});
        QTest::newRow("3 right of 7") << card(seven) << 0 << "7/7" << "42%" << "01:00" << "ABCD"
                                      << QList<qreal>{0, 0, 4, 0} << QList<qreal>{0, 3, 0, 0} << 6.0;
        // The mean covers only those who answered, while the rate is taken over all students: 1
        // right of 2 gives 50%.
        QTest::newRow("0.4 s shows 00:01") << card(entry(1, "a", {{"B", 400}}) + "," + entry(2, "b", {})) << 0
                                           << "1/2" << "50%" << "00:01" << "ABCD" << QList<qreal>{0, 0, 0, 0}
                                           << QList<qreal>{0, 1, 0, 0} << 1.5;
        // Two hours are first limited to 1:39:59, and the label then shows only minutes and
        // seconds, hence 39:59.
        QTest::newRow("2 h shows 39:59") << card(entry(1, "a", {{"A", 7200000}})) << 0 << "1/1" << "0%" << "39:59"
                                         << "ABCD" << QList<qreal>{1, 0, 0, 0} << QList<qreal>{0, 0, 0, 0} << 1.5;
        // E is not among the options ABC, so it gets a column of its own behind them instead of
        // being dropped.
        QTest::newRow("a letter outside the options")
            << card(entry(1, "a", {{"E", 1000}}), 1, "['ABC']", "['B']") << 0 << "1/1" << "0%" << "00:01" << "ABCE"
            << QList<qreal>{0, 0, 0, 1} << QList<qreal>{0, 0, 0, 0} << 1.5;
        // Topic 1 is timed from each student's previous answer: 4 - 1 = 3 s and 12 - 2 = 10 s,
        // mean 6.5 s, shown as 00:06. The answer AB raises both A and B. Student c has answered
        // topic 0 only and counts in the total alone.
        QTest::newRow("second topic, times from the first answer")
            << card(entry(1, "a", {{"A", 1000}, {"AB", 4000}}) + "," + entry(2, "b", {{"B", 2000}, {"C", 12000}})
                        + "," + entry(3, "c", {{"B", 2000}}),
                    1, "['ABCD','ABC']", "['B','AB']")
            << 1 << "2/3" << "33%" << "00:06" << "ABC" << QList<qreal>{0, 0, 1} << QList<qreal>{1, 1, 0} << 1.5;
        // A missing right answer reads as empty.
        QTest::newRow("no right answer for the topic")
            << card(entry(1, "a", {{"A", 1000}, {"B", 3000}}), 1, "['AB','ABC']", "['A']") << 1 << "1/1" << "0%"
            << "00:02" << "ABC" << QList<qreal>{0, 1, 0} << QList<qreal>{0, 0, 0} << 1.5;
    }

    void summary()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, topic);
        QFETCH(QString, answered);
        QFETCH(QString, rate);
        QFETCH(QString, time);
        QFETCH(QString, letters);
        QFETCH(QList<qreal>, other);
        QFETCH(QList<qreal>, right);
        QFETCH(qreal, axisMax);
        const AnswerCardGadgetStatus s = status(json);
        AnswerStatisticsSummary summary(topic, s);
        QCOMPARE(summary.answeredLabel()->text(), answered);
        QCOMPARE(summary.rateLabel()->text(), rate);
        QCOMPARE(summary.timeLabel()->text(), time);
        QtCharts::QChart* chart = summary.chartView()->chart();
        QCOMPARE(chart->series().size(), 1);
        auto* series = qobject_cast<QtCharts::QStackedBarSeries*>(chart->series().first());
        QVERIFY(series);
        QCOMPARE(series->count(), 2);
        // The order of the two sets is fixed: the other letters first, the right ones second, and
        // the second is the green one.
        QCOMPARE(values(series->barSets()[0]), other);
        QCOMPARE(values(series->barSets()[1]), right);
        QCOMPARE(series->barSets()[1]->color(), QColor(33, 201, 149));
        // value(0) gives null when the chart has no such axis, so the test fails at the check
        // below instead of crashing.
        auto* categories = qobject_cast<QtCharts::QBarCategoryAxis*>(chart->axes(Qt::Horizontal).value(0));
        QVERIFY(categories);
        QCOMPARE(categories->categories().join(QString()), letters);
        auto* value = qobject_cast<QtCharts::QValueAxis*>(chart->axes(Qt::Vertical).value(0));
        QVERIFY(value);
        QCOMPARE(value->min(), 0.0);
        QCOMPARE(value->max(), axisMax);
        // The vertical axis only sets the scale of the bars and is kept hidden.
        QVERIFY(!value->isVisible());
    }

    // The rule keeps a duration between 0:00:01 and 1:39:59, both included. One millisecond past
    // the limit comes back as exactly 1:39:59, with the milliseconds gone.
    void durationRule_data()
    {
        QTest::addColumn<QTime>("in");
        QTest::addColumn<QTime>("out");
        QTest::newRow("zero") << QTime(0, 0) << QTime(0, 0, 1);
        QTest::newRow("999 ms") << QTime(0, 0, 0, 999) << QTime(0, 0, 1);
        QTest::newRow("one second") << QTime(0, 0, 1) << QTime(0, 0, 1);
        QTest::newRow("limit") << QTime(1, 39, 59) << QTime(1, 39, 59);
        QTest::newRow("past the limit") << QTime(1, 39, 59, 1) << QTime(1, 39, 59);
    }

    void durationRule()
    {
        QFETCH(QTime, in);
        QFETCH(QTime, out);
        QCOMPARE(AnswerStatisticsSummary::normalizeDuration(in), out);
    }

    // Feeds three statuses to the same model. A row appears when a student first has an answer and
    // is then left alone, so the order of the updates decides the order of the rows.
    void tableRowsListedOnceWithNameFallback()
    {
        AnswerStatisticsTableModel model;
        // Student 11 is in the room; 12 is not: its name comes from its key.
        model.updateStatus(0, status(card(entry(12, "Key Bob", {{"C", 2000}}) + "," + entry(11, "Key Amy", {}))));
        // Student 11 has an empty answer list and so gets no row yet.
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.rows()[0].uid, 12u);
        QCOMPARE(model.data(model.index(0, 1)).toString(), QStringLiteral("Key Bob"));
        // The columns are group, name, time and answer. A student unknown to the room has no
        // group, only the name from the key.
        QCOMPARE(model.data(model.index(0, 0)).toString(), QString());
        QCOMPARE(model.data(model.index(0, 2)).toString(), QStringLiteral("00:02"));
        QCOMPARE(model.data(model.index(0, 3)).toString(), QStringLiteral("C"));
        QCOMPARE(model.data(model.index(0, 2), AnswerStatisticsTableModel::SortRole).toString(), QStringLiteral("00:02"));
        QCOMPARE(model.data(model.index(0, 3), Qt::ForegroundRole).value<QColor>(), QColor(46, 61, 75));
        // Column 4 and row 5 lie outside the table, and the model must answer with an invalid
        // variant there.
        QVERIFY(!model.data(model.index(0, 4)).isValid());
        QVERIFY(!model.data(model.index(5, 0)).isValid());
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), ids("IDS_GROUPNAME"));
        QCOMPARE(model.headerData(3, Qt::Horizontal).toString(), ids("IDS_ANSWER"));
        QVERIFY(!model.headerData(0, Qt::Vertical).isValid());

        // Student 11 answers later: appended after 12, with the room's name and group; 12's
        // row never changes, even when its answer differs in a later status.
        model.updateStatus(0, status(card(entry(12, "Key Bob", {{"D", 9000}}) + ","
                                          + entry(11, "Key Amy", {{"B", 4000}}))));
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.rows()[0].answer, QStringLiteral("C"));
        QCOMPARE(model.rows()[1].uid, 11u);
        QCOMPARE(model.data(model.index(1, 1)).toString(), QStringLiteral("Room Amy"));
        QCOMPARE(model.data(model.index(1, 0)).toString(), QStringLiteral("Red"));
        // A student gone from the map keeps its row.
        model.updateStatus(0, status(card(entry(11, "Key Amy", {{"B", 4000}}))));
        QCOMPARE(model.rowCount(), 2);
    }

    // Flag 1 is a card still being answered, 2 one that has ended. Without operating rights both
    // buttons stay hidden, but the clock still runs while answers come in.
    void windowLayouts_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<bool>("operable");
        QTest::addColumn<bool>("endShown");
        QTest::addColumn<bool>("restartShown");
        QTest::addColumn<bool>("timing");
        QTest::newRow("answering") << 1 << true << true << false << true;
        QTest::newRow("ended") << 2 << true << false << true << false;
        QTest::newRow("assistant, answering") << 1 << false << false << false << true;
        QTest::newRow("assistant, ended") << 2 << false << false << false << false;
    }

    void windowLayouts()
    {
        QFETCH(int, flag);
        QFETCH(bool, operable);
        QFETCH(bool, endShown);
        QFETCH(bool, restartShown);
        QFETCH(bool, timing);
        AnswerStatisticsWidget w(status(card(entry(1, "a", {{"B", 1000}}), flag, "['ABCD','AB']", "['B','A']")));
        // The widget lives on the stack, so Qt must not delete it when it is closed.
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.setOperable(operable);
        // A child reports isVisible() only once its window is shown, so this has to come before
        // the button checks.
        w.show();
        QCOMPARE(w.topicStrip()->navButtons().size(), 2);
        QVERIFY(w.topicStrip()->navButtons()[0]->isChecked());
        QCOMPARE(w.pages()->count(), 2);
        QCOMPARE(w.endButton()->isVisible(), endShown);
        QCOMPARE(w.restartButton()->isVisible(), restartShown);
        QCOMPARE(w.timingTimer()->isActive(), timing);
        QVERIFY(!w.timingLabel()->isVisible());
        if (!timing)
            return;
        // The time shown follows the service's clock: 65 s at the status, one tick later 66 s.
        w.updateTiming();
        QVERIFY(w.timingLabel()->isVisible());
        QCOMPARE(w.timingLabel()->text(), QStringLiteral("00:01:06"));
    }

    // Walks through a failed end and a successful second try. The window itself only emits
    // signals; the test plays the service by calling onEndFailed() and onEnded().
    void endFlow()
    {
        AnswerStatisticsWidget w(status(card(entry(1, "a", {{"B", 1000}}))));
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        QSignalSpy ends(&w, &AnswerStatisticsWidget::endAnswer);
        QSignalSpy restarts(&w, &AnswerStatisticsWidget::restart);
        w.endButton()->click();
        QCOMPARE(ends.count(), 1);
        // Disabled as soon as it is clicked, so a second click cannot send another request before
        // the outcome is known.
        QVERIFY(!w.endButton()->isEnabled());
        QVERIFY(!w.timingTimer()->isActive());
        // A failure gives the button back for another try, but the clock stays stopped.
        w.onEndFailed();
        QVERIFY(w.endButton()->isEnabled());
        QVERIFY(!w.timingTimer()->isActive());
        bool toast = false;
        for (const ToastWidget* t : w.findChildren<ToastWidget*>())
            toast = toast || t->text() == ids("IDS_NET_ERROR");
        QVERIFY(toast);
        w.endButton()->click();
        w.onEnded();
        QVERIFY(!w.endButton()->isVisible());
        QVERIFY(w.restartButton()->isVisible());
        w.restartButton()->click();
        QCOMPARE(restarts.count(), 1);
        QVERIFY(!w.restartButton()->isEnabled());
    }

    // In each topic's content, index 0 is the summary and 1 the table. The choice made in one
    // topic must carry over to the others.
    void switchingTopicsKeepsTheTablePage()
    {
        AnswerStatisticsWidget w(status(card(entry(1, "a", {{"B", 1000}}), 1, "['ABCD','AB']", "['B','A']")));
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        w.content(0)->summary()->detailButton()->click();
        QCOMPARE(w.content(0)->currentIndex(), 1);
        // The student has answered topic 0 only, so the table of topic 1 starts empty.
        QCOMPARE(w.content(1)->table()->tableModel()->rowCount(), 0);
        // A fresh status reaches topic 1 only when it is shown.
        w.updateStatus(status(card(entry(1, "a", {{"B", 1000}, {"A", 2000}}), 1, "['ABCD','AB']", "['B','A']")));
        QCOMPARE(w.content(1)->table()->tableModel()->rowCount(), 0);
        w.topicStrip()->navButtons()[1]->click();
        QCOMPARE(w.pages()->currentIndex(), 1);
        QCOMPARE(w.content(1)->currentIndex(), 1);
        QCOMPARE(w.content(1)->table()->tableModel()->rowCount(), 1);
        QCOMPARE(w.content(1)->summary()->answeredLabel()->text(), QStringLiteral("1/1"));
        w.content(1)->backButton()->click();
        QCOMPARE(w.content(1)->currentIndex(), 0);
    }

    void oneSeriesAndTwoAxesAfterManyRefreshes()
    {
        AnswerStatisticsWidget w(status(card(entry(1, "a", {{"B", 1000}}))));
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        QtCharts::QChart* chart = w.content(0)->summary()->chartView()->chart();
        // A QPointer turns null when its object is deleted, which lets the end of the test ask
        // whether the first series and axis are gone.
        QPointer<QtCharts::QAbstractSeries> first = chart->series().value(0);
        QPointer<QtCharts::QAbstractAxis> firstAxis = chart->axes().value(0);
        // Letter and time change with each pass, B on even and A on odd ones, so no two refreshes
        // in a row carry the same content.
        for (int i = 0; i < 50; ++i)
            w.updateStatus(status(card(entry(1, "a", {{i % 2 ? "A" : "B", 1000 + i}}))));
        QCOMPARE(chart->series().size(), 1);
        QCOMPARE(chart->axes().size(), 2);
        // The replaced ones are freed, not just detached.
        QVERIFY(!first);
        QVERIFY(!firstAxis);
    }
};

VX_TEST_MAIN(TestAnswerStatistics)
#include "tst_answerstatistics.moc"
