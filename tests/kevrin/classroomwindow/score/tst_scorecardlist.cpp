// The student's score cards and gift chooser: the summary as cards flip, the target view,
// the flip sound, the chooser's confirm rule and turning, and the gift pictures from disk and
// from the loopback server.

#include "scoretestsupport.h"
#include "testenvironment.h"

#include "apitestserver.h"
#include "httpserver.h"

#include "base/locale.h"
#include "base/widgets/animatedprogressbar.h"
#include "base/widgets/roundimglabel.h"
#include "kevrin/classroomwindow/score/scorepicture.h"
#include "kevrin/classroomwindow/score/scoresound.h"
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistqmlview.h"
#include "kevrin/classroomwindow/score/student/cardlist/scorecardlistwidget.h"
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftqmlview.h"
#include "kevrin/classroomwindow/score/student/choosegift/scorechoosegiftwidget.h"
#include "kevrin/classroomwindow/score/student/scorestudentobject.h"
#include "kevrin/settings/userconfig.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QWheelEvent>

using namespace VX;
using VX::Test::HttpScript;
using VX::Test::HttpServer;

// Makes the vector usable in a QVariant, which addColumn and QFETCH rely on. As a template
// specialisation it stands at global scope, ahead of its first use.
Q_DECLARE_METATYPE(QVector<quint32>)

namespace {

// curr is the score after all cards are counted, not before. With curr 40 and cards 5 and 10 the
// list therefore starts at 25. The item name is fixed, and the target view's check looks for it.
GetScoreCardNotifyResp notice(int curr, int max, const QVector<quint32>& scores, const QString& url = QString())
{
    GetScoreCardNotifyResp resp;
    resp.curr_score = curr;
    resp.max_score = max;
    resp.score_list = scores;
    resp.item_url = url;
    resp.item_name = QStringLiteral("Teddy");
    return resp;
}

// Ids follow the position, so gift0 in the carousel has id 101 and gift1 has id 102. The confirm
// test depends on this mapping.
GetAvailableGiftListResponse gifts(const QStringList& urls)
{
    GetAvailableGiftListResponse list;
    list.code = 0;
    for (int i = 0; i < urls.size(); ++i) {
        AvailableGiftInfo gift;
        gift.item_id = 101 + i;
        gift.item_name = QStringLiteral("gift %1").arg(i);
        gift.item_url = urls.at(i);
        list.items << gift;
    }
    return list;
}

// Reads the source property of the picture inside the delegate called "gift" plus the index. A
// picture that is not found gives an empty string, so the caller's comparison fails instead of
// crashing.
QString pictureSource(ScoreChooseGiftQmlView* view, int index)
{
    QQuickItem* gift = ScoreTest::findItem(view->rootObject(), QStringLiteral("gift%1").arg(index));
    QQuickItem* picture = ScoreTest::findItem(gift, QStringLiteral("giftPicture"));
    return picture ? QQmlProperty::read(picture, QStringLiteral("source")).toUrl().toString() : QString();
}

} // namespace

// Most tests drive the real QML scenes with synthetic clicks and then read the result from the C++
// side: labels, signals, flippedCount(), selectedItemId(). Clicks start animations, so a state
// that follows one is polled. The sound player is replaced by a counter, which makes a flip's
// sound observable without playing anything.
class TestScoreCardList : public QObject {
    Q_OBJECT

private:
    HttpServer m_server;
    int m_sounds = 0;

    // Clicks the card through its QML item and returns while the flip is still running. Callers
    // wait for flippedCount() before they rely on the result or flip the next card.
    static void flip(ScoreCardListWidget& list, int index)
    {
        QQuickItem* card = ScoreTest::findItem(list.cardRow()->rootObject(), QStringLiteral("scoreCard%1").arg(index));
        QVERIFY(card);
        ScoreTest::click(list.cardRow(), card);
    }

private slots:
    void initTestCase()
    {
        Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        QVERIFY(VX::Test::startApiServer(m_server));
        QVERIFY(UserConfig::CreateInstance(QStringLiteral("13900000043")));
        // Stands in for the real player for the whole class. It holds this, so cleanupTestCase()
        // must take it out again before the test object goes.
        ScoreSound::player() = [this](QObject*, const QString& media) {
            QCOMPARE(media, QStringLiteral("qrc:/sound/score_card.mp3"));
            ++m_sounds;
        };
    }

    void cleanupTestCase()
    {
        ScoreSound::player() = nullptr;
        UserConfig::DestroyInstance();
        VX::Test::stopApiServer(m_server);
    }

    // Runs before each test and each data row, so a count never includes sounds from an earlier
    // one.
    void init() { m_sounds = 0; }

    // The summary before and after every card is flipped.
    void summary_data()
    {
        // The start columns hold the labels before the first flip, the end columns those after the
        // last. In each row remaining is max minus current, and the start value is curr minus the
        // sum of the cards.
        QTest::addColumn<int>("curr");
        QTest::addColumn<int>("max");
        QTest::addColumn<QVector<quint32>>("scores");
        QTest::addColumn<QString>("startCurrent");
        QTest::addColumn<QString>("startRemaining");
        QTest::addColumn<QString>("endCurrent");
        QTest::addColumn<QString>("endRemaining");
        QTest::addColumn<int>("endBar");
        QTest::addColumn<bool>("target");
        // Cards sum to 15: 40 - 15 = 25 with 75 to go, then 40 with 60 to go.
        QTest::newRow("40 of 100") << 40 << 100 << QVector<quint32>{5, 10} << "25" << "75" << "40" << "60" << 40 << false;
        // One card of 10 lifts 90 to 100, which is the maximum, so this row expects the target
        // view instead of the plain end.
        QTest::newRow("target as one card") << 100 << 100 << QVector<quint32>{10} << "90" << "10" << "100" << "0" << 100
                                            << true;
        // Sums of large cards stay exact.
        QTest::newRow("64-bit sums") << 10 << 100 << QVector<quint32>{2000000000u, 2000000000u, 2000000000u}
                                     << "-5999999990" << "6000000090" << "10" << "90" << 10 << false;
    }

    void summary()
    {
        QFETCH(int, curr);
        QFETCH(int, max);
        QFETCH(QVector<quint32>, scores);
        QFETCH(QString, startCurrent);
        QFETCH(QString, startRemaining);
        QFETCH(QString, endCurrent);
        QFETCH(QString, endRemaining);
        QFETCH(int, endBar);
        QFETCH(bool, target);
        ScoreCardListWidget list(notice(curr, max, scores));
        // Both spies are attached before the first flip, so an early or doubled signal would be
        // counted too.
        QSignalSpy flipped(&list, &ScoreCardListWidget::allCardFlipped);
        QSignalSpy reached(&list, &ScoreCardListWidget::targetScoreReached);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // The row of large cards sums to 6000000000, more than 32 bits can hold. Its start is 10 -
        // 6000000000 = -5999999990, and 100 minus that leaves 6000000090. A 32-bit sum would wrap
        // and show other numbers.
        QCOMPARE(list.currentScoreLabel()->text(), startCurrent);
        QCOMPARE(list.remainingScoreLabel()->text(), startRemaining);
        QVERIFY(list.progressBar()->maximum() >= 1);
        // Cards are turned one after another, each wait ending when the list has counted the flip.
        for (int i = 0; i < scores.size(); ++i) {
            flip(list, i);
            QTRY_COMPARE_WITH_TIMEOUT(list.flippedCount(), i + 1, 10000);
        }
        QCOMPARE(list.currentScoreLabel()->text(), endCurrent);
        QCOMPARE(list.remainingScoreLabel()->text(), endRemaining);
        // The labels are right as soon as the last flip is counted, but the bar may still be
        // moving towards its value, so it is polled.
        QTRY_COMPARE_WITH_TIMEOUT(list.progressBar()->value(), endBar, 10000);
        // The two signals exclude each other: a list that reaches the target reports
        // targetScoreReached once and allCardFlipped not at all, and the other way round.
        QCOMPARE(flipped.count(), target ? 0 : 1);
        QCOMPARE(reached.count(), target ? 1 : 0);
        // The target view does not exist unless the target was reached. Once it does, it takes the
        // place of the card row.
        QCOMPARE(list.targetReachedView() != nullptr, target);
        if (target) {
            QVERIFY(list.targetReachedView()->isVisible());
            QVERIFY(!list.cardRow()->isVisible());
            QCOMPARE(list.targetReachedView()->findChild<QLabel*>(QStringLiteral("ScoreCardListWidget_msg1"))->text(),
                     QStringLiteral("Teddy"));
        }
    }

    // A zero or negative target leaves the bar a range.
    void badTargets_data()
    {
        QTest::addColumn<int>("max");
        QTest::newRow("zero") << 0;
        QTest::newRow("negative") << -30;
    }

    void badTargets()
    {
        QFETCH(int, max);
        // Qt draws a progress bar whose minimum and maximum are both 0 as a busy indicator, and a
        // negative maximum is no range for it either. For both targets the bar is expected to fall
        // back to 0 to 1.
        ScoreCardListWidget list(notice(5, max, {2}));
        QCOMPARE(list.progressBar()->minimum(), 0);
        QCOMPARE(list.progressBar()->maximum(), 1);
    }

    // The close button appears once every card is flipped; a flipped card plays and flips nothing.
    void flippedCardIgnored()
    {
        // Two cards are needed: after the first flip the list is still incomplete, so the close
        // button has to stay hidden.
        ScoreCardListWidget list(notice(40, 100, {5, 10}));
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        auto* close = list.findChild<QPushButton*>(QStringLiteral("CommonWndCloseBtn"));
        QVERIFY(close);
        QVERIFY(!close->isVisible());
        flip(list, 0);
        // The sound belongs to the click, so it is counted at once, while the flip itself has to
        // be waited for.
        QCOMPARE(m_sounds, 1);
        QTRY_COMPARE_WITH_TIMEOUT(list.flippedCount(), 1, 10000);
        flip(list, 0);
        QTest::qWait(700); // longer than a flip: nothing may follow
        QCOMPARE(m_sounds, 1);
        QCOMPARE(list.flippedCount(), 1);
        QVERIFY(!close->isVisible());
        // The repeated click must not have used up the second card: this flip completes the list
        // and brings the sound count to 2.
        flip(list, 1);
        QTRY_COMPARE_WITH_TIMEOUT(list.flippedCount(), 2, 10000);
        QCOMPARE(m_sounds, 2);
        QVERIFY(close->isVisible());
    }

    // The confirm button waits for a choice; turning the carousel takes the choice back.
    void confirmRule()
    {
        // Three gifts give ids 101 to 103, with gift0 as the current one at the start.
        ScoreChooseGiftWidget chooser(gifts({QString(), QString(), QString()}));
        QSignalSpy done(&chooser, &ScoreChooseGiftWidget::chooseDone);
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        QVERIFY(!chooser.confirmButton()->isEnabled());
        ScoreChooseGiftQmlView* view = chooser.carousel();
        QQuickItem* root = view->rootObject();
        QCOMPARE(QQmlProperty::read(root, QStringLiteral("count")).toInt(), 3);

        QQuickItem* current = ScoreTest::findItem(root, QStringLiteral("gift0"));
        ScoreTest::click(view, current);
        QTRY_VERIFY(chooser.confirmButton()->isEnabled());
        QCOMPARE(view->selectedItemId(), qint64(101));
        // The signal carries the id of the chosen gift, here 101 for gift0, and not its index.
        chooser.confirmButton()->click();
        QCOMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toLongLong(), qint64(101));

        // The right arrow turns to the next gift and clears the choice.
        ScoreTest::click(view, ScoreTest::findItem(root, QStringLiteral("rightArrow")));
        QTRY_COMPARE(QQmlProperty::read(root, QStringLiteral("currentIndex")).toInt(), 1);
        // Checked without waiting: by the time currentIndex has changed, the choice must already
        // be gone. An id of -1 stands for no choice.
        QVERIFY(!chooser.confirmButton()->isEnabled());
        QCOMPARE(view->selectedItemId(), qint64(-1));

        // Choose again, then the wheel turns back.
        ScoreTest::click(view, ScoreTest::findItem(root, QStringLiteral("gift1")));
        QTRY_VERIFY(chooser.confirmButton()->isEnabled());
        // The point only has to lie inside the view. An angle delta of 120 is one notch of an
        // ordinary wheel, and turned upwards it moves the carousel back from 1 to 0.
        const QPoint at(300, 150);
        QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view, &wheel);
        QTRY_COMPARE(QQmlProperty::read(root, QStringLiteral("currentIndex")).toInt(), 0);
        QVERIFY(!chooser.confirmButton()->isEnabled());

        // A second click on the chosen gift clears the choice too.
        ScoreTest::click(view, ScoreTest::findItem(root, QStringLiteral("gift0")));
        QTRY_VERIFY(chooser.confirmButton()->isEnabled());
        ScoreTest::click(view, ScoreTest::findItem(root, QStringLiteral("gift0")));
        QTRY_VERIFY(!chooser.confirmButton()->isEnabled());
    }

    // A gift is shown exactly while it is on the carousel's path, which holds seven: every gift
    // of seven or fewer, seven of nine; the current one among them, also after a turn.
    void chooserShowsTheGiftsOnThePath_data()
    {
        QTest::addColumn<int>("count");
        // Up to seven gifts fit on the path; with nine, two must be hidden. The count of two also
        // makes the carousel wrap within the two turns.
        for (int count : {2, 3, 4, 5, 6, 7, 9})
            QTest::newRow(qPrintable(QStringLiteral("%1 gifts").arg(count))) << count;
    }

    void chooserShowsTheGiftsOnThePath()
    {
        QFETCH(int, count);
        QStringList urls;
        for (int i = 0; i < count; ++i)
            urls << QString();
        ScoreChooseGiftWidget chooser(gifts(urls));
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        QQuickItem* root = chooser.carousel()->rootObject();
        // The first round checks the carousel as it opens, the second after one turn. Each round
        // ends with a click on the arrow, so round 1 with two gifts expects index (1 + 1) % 2 = 0.
        for (int turn = 0; turn < 2; ++turn) {
            int shown = 0;
            for (int i = 0; i < count; ++i) {
                QQuickItem* gift = ScoreTest::findItem(root, QStringLiteral("gift%1").arg(i));
                // A gift without a delegate is not on screen and simply does not count as shown.
                if (!gift)
                    continue;
                // onPath is an attached property, so its name can be resolved only in the
                // delegate's own QML context, where PathView is imported.
                const bool onPath = QQmlProperty(gift, QStringLiteral("PathView.onPath"), qmlContext(gift)).read().toBool();
                QCOMPARE(gift->isVisible(), onPath);
                shown += gift->isVisible() ? 1 : 0;
            }
            // The index of the current gift equals the number of turns made so far.
            QVERIFY(ScoreTest::findItem(root, QStringLiteral("gift%1").arg(turn))->isVisible());
            // For example 5 gifts show all 5, and 9 show 7.
            QCOMPARE(shown, qMin(count, 7));
            ScoreTest::click(chooser.carousel(), ScoreTest::findItem(root, QStringLiteral("rightArrow")));
            QTRY_COMPARE(QQmlProperty::read(root, QStringLiteral("currentIndex")).toInt(), (turn + 1) % count);
            QTest::qWait(600); // the turn's animation
        }
    }

    // A picture on disk shows at once as a file URL with forward slashes; the others show the
    // placeholder until their download arrives; an address that is no web address stays a
    // placeholder and fetches nothing.
    void chooserPictures()
    {
        const QString onDisk = m_server.url(QStringLiteral("/gifts/disk.png"));
        const QString remote = m_server.url(QStringLiteral("/gifts/remote.png"));
        const QString local = ScorePicture::localPath(onDisk);
        QVERIFY(!local.isEmpty());
        QVERIFY(ScoreTest::writeFile(local, ScoreTest::png(Qt::red)));
        // Only the first picture may be on disk beforehand. A leftover of the second would skip
        // the download this test waits for.
        QFile::remove(ScorePicture::localPath(remote));
        m_server.setReply("/gifts/remote.png", ScoreTest::pictureReply<HttpScript>(ScoreTest::png(Qt::blue), 200));
        // From here on the server's log holds just what the view asks for, which the loop at the
        // end depends on.
        m_server.clearRequests();

        ScoreChooseGiftQmlView view(gifts({onDisk, remote, QStringLiteral("file:///etc/passwd")}));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(pictureSource(&view, 0), QStringLiteral("file:///") + local.mid(1));
        QVERIFY(!pictureSource(&view, 0).contains(QLatin1Char('\\')));
        QVERIFY(pictureSource(&view, 2).startsWith(QLatin1String("qrc:")));
        QVERIFY(pictureSource(&view, 2).endsWith(QLatin1String("/Image/Score/default_img.png")));
        // The source changes from the placeholder to the downloaded file without the view being
        // built again.
        QTRY_COMPARE_WITH_TIMEOUT(pictureSource(&view, 1),
                                  QStringLiteral("file:///") + ScorePicture::localPath(remote).mid(1), 20000);
        QCOMPARE(view.pendingDownloads(), 0);
        // Neither the picture on disk nor the refused address may have caused a request.
        for (const auto& request : m_server.requests())
            QVERIFY2(request.path.startsWith("/gifts/remote.png"), request.path.constData());
    }

    // The card list's gift picture: the placeholder, then the download; a failed download keeps it.
    void cardListPicture()
    {
        const QString url = m_server.url(QStringLiteral("/gifts/card.png"));
        const QString local = ScorePicture::localPath(url);
        QFile::remove(local);
        m_server.setReply("/gifts/card.png", ScoreTest::pictureReply<HttpScript>(ScoreTest::png(Qt::green), 200));
        ScoreCardListWidget list(notice(40, 100, {5}, url));
        // Still before any event loop runs, so the placeholder must come from the constructor.
        QVERIFY(list.giftPicture()->currentKey().startsWith(ScorePicture::placeholder()));
        QTRY_VERIFY_WITH_TIMEOUT(list.giftPicture()->currentKey().startsWith(local), 20000);

        const QString missing = m_server.url(QStringLiteral("/gifts/missing.png"));
        // Clears the request for card.png, or waitForRequests(1) would be satisfied at once by the
        // old one.
        m_server.clearRequests();
        ScoreCardListWidget failed(notice(40, 100, {5}, missing));
        QVERIFY(m_server.waitForRequests(1, 20000));
        // Gives the failed reply time to be handled; before that the placeholder would prove
        // nothing.
        QTest::qWait(300);
        QVERIFY(failed.giftPicture()->currentKey().startsWith(ScorePicture::placeholder()));
    }

    // The controller shows a reached target as a single card of the notice's sum.
    void preparedTargetCard()
    {
        // With curr_score equal to max_score the cards 3, 5 and 2 become one card of 10. Below the
        // target, as with 40 of 100, the list passes through unchanged.
        const GetScoreCardNotifyResp prepared = ScoreStudentObject::prepareCardInfo(notice(100, 100, {3, 5, 2}));
        QCOMPARE(prepared.score_list, QVector<quint32>{10});
        const GetScoreCardNotifyResp kept = ScoreStudentObject::prepareCardInfo(notice(40, 100, {3, 5, 2}));
        // The extra parentheses keep the commas in the braces from being read as macro arguments.
        QCOMPARE(kept.score_list, (QVector<quint32>{3, 5, 2}));
    }
};

VX_TEST_MAIN(TestScoreCardList)
#include "tst_scorecardlist.moc"
