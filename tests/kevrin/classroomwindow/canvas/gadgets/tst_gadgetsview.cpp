// The class tool views over their QML, offscreen on the software backend: placement, click
// versus drag, owner and observer marks, the dice, the race pages and the timer.

#include "gadgetstestsupport.h"

#include "logcapture.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/gadgets/dicegadgetsview.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using GadgetsTest::contentProperty;
using GadgetsTest::qmlItem;
using VX::GadgetsView;

namespace {

// Delivers one left-button mouse event straight to the view through sendEvent, so the view's
// handlers have run by the time it returns and the tests can check the outcome on the next line.
void sendMouse(QWidget* view, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
{
    // A move is not caused by a button, so its button is NoButton and the held ones travel in
    // `buttons`. A release names the left button but passes NoButton as held, since it is already
    // up.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, view->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

// A press, one move by `offset` and a release where the pointer then is.
void dragBy(QWidget* view, QPoint at, QPoint offset)
{
    // Taken before the press because the view may move under the pointer during the drag. With
    // `at` (70, 90) and offset (9, 0), a view that has followed by 9 gets its release at local
    // (70, 90) again; reusing at + offset would count the move twice.
    const QPoint global = view->mapToGlobal(at);
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(view, QEvent::MouseMove, at + offset, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, view->mapFromGlobal(global + offset), Qt::NoButton);
}

// Press and release at one point with no move between them, so the distance is zero.
void click(QWidget* view, QPoint at)
{
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

} // namespace

// Each test creates its view as a child of m_canvas, which owns it, so no test deletes a view
// itself. The alert counters and the gadget settings are shared between tests and are put back by
// init().
class TestGadgetsView : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_canvas;
    // Calls to the alert player with play true and play false. The player is installed once for
    // the whole run, so init() must zero both counts.
    int m_alertsOn = 0;
    int m_alertsOff = 0;

    // Shows the view and returns it once it is ready for input, or null on a missing holder or a
    // timeout. Callers wrap it in QVERIFY so that a null ends the test there.
    template <typename View>
    View* shown(View* view)
    {
        view->showGadget();
        // Shown, and grown to full size, so that clicks land where they aim.
        QObject* holder = qmlItem(view, "holder");
        // Spins the event loop until the holder's scale is exactly 1.0. A click sent while it is
        // still growing could miss the item it is aimed at.
        if (!holder || !QTest::qWaitFor([view, holder] { return view->isVisible() && holder->property("scale").toDouble() == 1.0; }, 15000))
            return nullptr;
        return view;
    }

private slots:
    void initTestCase()
    {
        // Installed before any view exists, so that cleanup() can count the QML warnings of every
        // test.
        VX::setLogSink(&VX::Test::LogCapture::sink);
        // Replaces the player with one that only counts, which lets the timer tests check the
        // alert without any sound.
        VX::TimerGadgetsView::setAlertPlayer([this](VX::TimerGadgetsView*, bool play) {
            ++(play ? m_alertsOn : m_alertsOff);
        });
    }

    void init()
    {
        m_canvas = std::make_unique<QWidget>();
        // The expected positions in placement() and dragStaysInside() are worked out from this
        // 1000 by 600 size.
        m_canvas->resize(1000, 600);
        // A child widget counts as visible only when its parents are, so without this shown()
        // would time out.
        m_canvas->show();
        m_alertsOn = m_alertsOff = 0;
        // A reference to shared settings: whatever a test or a view leaves there would reach the
        // next test. The short race times keep the page changes quick, and 60 is the value
        // timerOwnerButtons() waits for.
        VX::GadgetSettings& settings = VX::GadgetsManager::settings();
        settings.raceAnswerTime = 1;
        settings.racePrepareTime = 1;
        settings.timerStartValue = 60;
        VX::Test::LogCapture::clear();
    }

    void cleanup()
    {
        // Destroys the remaining views before the count, so that warnings raised during their
        // teardown fail the test too.
        m_canvas.reset();
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("[Qml] Warning")), 0);
    }

    // `where` is either the word "centre" or an "x,y" pair that placement() splits at the comma.
    // Under rule 2 the owner sits 20 pixels lower than the others, unless also an observer.
    void placement_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("observer");
        QTest::addColumn<QString>("where");
        QTest::newRow("centred") << 1 << false << false << "centre";
        QTest::newRow("top left, owner") << 2 << true << false << "15,35";
        QTest::newRow("top left, observer") << 2 << true << true << "15,15";
        QTest::newRow("top left, participant") << 2 << false << false << "15,15";
        QTest::newRow("any other rule") << 0 << true << false << "0,0";
    }

    void placement()
    {
        QFETCH(int, rule);
        QFETCH(bool, owner);
        QFETCH(bool, observer);
        QFETCH(QString, where);
        // Owner and observer are set before the first show, because the position checked below
        // depends on them.
        auto* view = new GadgetsView(9, rule, QStringLiteral("Gadgets/Dice/DiceGadgetView.qml"), m_canvas.get());
        view->setOwner(owner);
        view->setObserver(observer);
        QVERIFY(shown(view));
        const QPoint expected = where == QLatin1String("centre")
                                    ? QPoint((1000 - view->width()) / 2, (600 - view->height()) / 2)
                                    : QPoint(where.section(',', 0, 0).toInt(), where.section(',', 1, 1).toInt());
        QCOMPARE(view->pos(), expected);
        // A later show keeps the place the view was moved to.
        view->move(200, 100);
        // Hides and shows through plain QWidget calls, not showGadget(), to check that becoming
        // visible again does not repeat the placement.
        view->hide();
        view->show();
        QCOMPARE(view->pos(), QPoint(200, 100));
    }

    // 9 pixels between press and release is a click and rolls; 10 is a drag and does not.
    void clickOrDrag_data()
    {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("clicks");
        QTest::newRow("9 pixels across") << QPoint(9, 0) << 1;
        QTest::newRow("5 + 4 pixels") << QPoint(5, 4) << 1;
        QTest::newRow("10 pixels down") << QPoint(0, 10) << 0;
        // The rows measure the sum of both axes: 6 + 4 = 10 is a drag, though the straight-line
        // distance is only about 7.2. Judging by that distance would turn this row into a click.
        QTest::newRow("6 + 4 pixels") << QPoint(-6, 4) << 0;
    }

    void clickOrDrag()
    {
        QFETCH(QPoint, offset);
        QFETCH(int, clicks);
        auto* dice = new VX::DiceGadgetsView(m_canvas.get());
        dice->setOwner(true);
        QVERIFY(shown(dice));
        QSignalSpy rolled(dice, &VX::DiceGadgetsView::diceClicked);
        // Read after shown(), when the initial placement is done.
        const QPoint start = dice->pos();
        dragBy(dice, QPoint(70, 90), offset);
        // The view follows the pointer by the full offset even when the gesture still counts as a
        // click.
        QCOMPARE(dice->pos(), start + offset);
        QCOMPARE(dice->wasClick(), clicks == 1);
        QCOMPARE(rolled.count(), clicks);
    }

    // A drag past the right edge keeps x and still follows the pointer down.
    void dragStaysInside()
    {
        auto* dice = new VX::DiceGadgetsView(m_canvas.get());
        dice->setOwner(true);
        QVERIFY(shown(dice));
        // Leaves a gap of 5 pixels to the right edge, so the step of 20 below would overshoot by
        // 15.
        dice->move(1000 - dice->width() - 5, 100);
        dice->onDragging(20, 30);
        // The step on x is refused, not shortened: clamping would give 1000 - width. Each axis is
        // judged on its own, so y still goes from 100 to 130.
        QCOMPARE(dice->pos(), QPoint(1000 - dice->width() - 5, 130));
        // Both axes would leave the canvas here, y at 130 - 500 = -370, so neither changes.
        dice->onDragging(-2000, -500);
        QCOMPARE(dice->pos(), QPoint(1000 - dice->width() - 5, 130));
        dice->onDragging(-10, 0);
        QCOMPARE(dice->pos(), QPoint(1000 - dice->width() - 15, 130));
    }

    // The observer row also has owner set: such a view keeps its close button but does not react
    // to hovering.
    void marks_data()
    {
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("observer");
        QTest::addColumn<bool>("closeButton");
        QTest::addColumn<bool>("hovers");
        QTest::newRow("participant") << false << false << false << false;
        QTest::newRow("owner") << true << false << true << true;
        QTest::newRow("observer") << true << true << true << false;
    }

    void marks()
    {
        QFETCH(bool, owner);
        QFETCH(bool, observer);
        QFETCH(bool, closeButton);
        QFETCH(bool, hovers);
        auto* dice = new VX::DiceGadgetsView(m_canvas.get());
        dice->setOwner(owner);
        dice->setObserver(observer);
        QVERIFY(shown(dice));
        QCOMPARE(dice->isOwner(), owner);
        QCOMPARE(dice->isObserver(), observer);
        QCOMPARE(dice->rootObject()->isEnabled(), !observer);
        QCOMPARE(qmlItem(dice, "closeButton")->property("visible").toBool(), closeButton);
        // Enter and Leave are sent by hand, so the hover check does not depend on where a real
        // pointer is.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(dice, &enter);
        QCOMPARE(dice->rootObject()->property("$hovered").toBool(), hovers);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(dice, &leave);
        QCOMPARE(dice->rootObject()->property("$hovered").toBool(), false);
        // Nothing in an observer's or a participant's dice reacts to a click.
        QSignalSpy rolled(dice, &VX::DiceGadgetsView::diceClicked);
        click(dice, QPoint(70, 90));
        // Only an owner who is not an observer gets a roll; the observer flag wins when both are
        // set.
        QCOMPARE(rolled.count(), owner && !observer ? 1 : 0);
    }

    // The observer's widget drags the view itself, its QML being disabled.
    void observerDrags()
    {
        auto* dice = new VX::DiceGadgetsView(m_canvas.get());
        dice->setOwner(true);
        dice->setObserver(true);
        QVERIFY(shown(dice));
        const QPoint start = dice->pos();
        sendMouse(dice, QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton);
        // A move that has not left the press point must not shift the view.
        sendMouse(dice, QEvent::MouseMove, QPoint(50, 50), Qt::LeftButton);
        sendMouse(dice, QEvent::MouseMove, QPoint(80, 60), Qt::LeftButton);
        // The offset is the second move less the press point: (80, 60) - (50, 50) = (30, 10).
        QCOMPARE(dice->pos(), start + QPoint(30, 10));
        // The view has moved by (30, 10), so the pointer is at local (50, 50) once more.
        sendMouse(dice, QEvent::MouseButtonRelease, QPoint(50, 50), Qt::NoButton);
    }

    void diceFaces()
    {
        auto* dice = new VX::DiceGadgetsView(m_canvas.get());
        QVERIFY(shown(dice));
        QCOMPARE(contentProperty(dice, "face").toInt(), 1);
        dice->playDice(3);
        // Waits for the roll to begin first. Checking only for its end could pass at once, before
        // the dice had started to roll.
        QTRY_VERIFY_WITH_TIMEOUT(contentProperty(dice, "rolling").toBool(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!contentProperty(dice, "rolling").toBool(), 15000);
        QCOMPARE(contentProperty(dice, "face").toInt(), 3);
        QCOMPARE(qmlItem(dice, "face")->property("source").toUrl().fileName(), QStringLiteral("3.png"));
        // A face of 0 falls back to 1. The dice shows 3 beforehand, so the check proves that the
        // call changed it.
        dice->modifyDice(0);
        QCOMPARE(contentProperty(dice, "face").toInt(), 1);
        dice->modifyDice(6);
        QCOMPARE(qmlItem(dice, "face")->property("source").toUrl().fileName(), QStringLiteral("6.png"));
    }

    // The owner: start → prepare → process with the ring → raceFinished; finish → raceChosen.
    void raceOwner()
    {
        auto* race = new VX::RaceGadgetsView(m_canvas.get());
        race->setOwner(true);
        QVERIFY(shown(race));
        QCOMPARE(race->currentPage(), QStringLiteral("start"));
        QSignalSpy started(race, &VX::RaceGadgetsView::raceStarted);
        QSignalSpy finished(race, &VX::RaceGadgetsView::raceFinished);
        QSignalSpy chosen(race, &VX::RaceGadgetsView::raceChosen);
        const QPoint centre = race->rect().center() + QPoint(-10, 10);
        click(race, centre);
        QCOMPARE(started.count(), 1);
        // No longer interactive: a second click emits nothing.
        click(race, centre);
        QCOMPARE(started.count(), 1);
        // The click only emits raceStarted; the page changes when startRacing() is called, which
        // the test does in place of the signal's receiver.
        race->startRacing();
        QCOMPARE(race->currentPage(), QStringLiteral("prepare"));
        click(race, centre);
        // One sum covers both signals: raceStarted stays at 1 and raceChosen at 0, so the prepare
        // page ignores clicks.
        QCOMPARE(started.count() + chosen.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(race->currentPage(), QStringLiteral("process"), 15000);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(15000)));
        // Larger than 2147483647, so an id squeezed into a 32-bit int on its way would fail the
        // comparison below.
        race->setWinnerId(3000000031LL);
        // A name of the usual length shows whole on the button, not cut to "Xiao …".
        race->setWinnerName(QStringLiteral("Xiao Ming"));
        race->finishRacing();
        QCOMPARE(race->winnerId(), 3000000031LL);
        QObject* winner = qmlItem(race, "winnerName");
        QCOMPARE(winner->property("text").toString(), QStringLiteral("Xiao Ming"));
        // Polled, because the text's layout may settle only after the property is set.
        QTRY_VERIFY(!winner->property("truncated").toBool());
        click(race, centre);
        QCOMPARE(chosen.count(), 1);
        // Going back to the start page also clears the winner's id to 0.
        race->restartRacing();
        QCOMPARE(race->currentPage(), QStringLiteral("start"));
        QCOMPARE(race->winnerId(), qint64(0));
    }

    // A member: prepare → start (pulsing) → click → process with the dots; the result.
    void raceMember()
    {
        auto* race = new VX::RaceGadgetsView(m_canvas.get());
        QVERIFY(shown(race));
        QCOMPARE(race->currentPage(), QStringLiteral("prepare"));
        QSignalSpy started(race, &VX::RaceGadgetsView::raceStarted);
        QSignalSpy finished(race, &VX::RaceGadgetsView::raceFinished);
        const QPoint centre = race->rect().center() + QPoint(-10, 10);
        click(race, centre);
        QCOMPARE(started.count(), 0);
        // The member's prepare page gives way to start on its own, after racePrepareTime.
        QTRY_COMPARE_WITH_TIMEOUT(race->currentPage(), QStringLiteral("start"), 15000);
        QCOMPARE(qmlItem(race, "caption")->property("text").toString(), QStringLiteral("抢答"));
        click(race, centre);
        QCOMPARE(started.count(), 1);
        // For a member startRacing() leads directly to process, while the owner passes through
        // prepare first.
        race->startRacing();
        QCOMPARE(race->currentPage(), QStringLiteral("process"));
        QCOMPARE(contentProperty(race, "disabled").toBool(), true);
        // No winner was set, so the finish page shows its "nobody" item.
        race->finishRacing();
        QCOMPARE(race->currentPage(), QStringLiteral("finish"));
        QVERIFY(qmlItem(race, "nobody")->property("visible").toBool());
        QCOMPARE(contentProperty(race, "interactive").toBool(), false);
        QCOMPARE(finished.count(), 0);
    }

    // 01:00 counts down to 00:59: seconds wrap 0 → 9, tens of seconds 0 → 5, minutes 1 → 0.
    void timerCountsDown()
    {
        auto* timer = new VX::TimerGadgetsView(m_canvas.get());
        QVERIFY(shown(timer));
        // Shortens the tick so that the countdown need not run in real time; each tick still takes
        // one second off the shown value.
        timer->setTickInterval(50);
        timer->setValue(60);
        QCOMPARE(timer->currentTime(), 60);
        // The ticker is reached as a plain QObject, so its signal has to be named by string.
        QSignalSpy ticks(qmlItem(timer, "ticker"), SIGNAL(triggered()));
        timer->startCountingDown();
        QCOMPARE(timer->clockStatus(), int(VX::TimerGadgetsView::Running));
        QVERIFY(ticks.wait(VX::Test::scaledTimeout(15000)));
        QCOMPARE(timer->currentTime(), 59);
        // For 59 seconds unit2 holds the tens, 5, and unit3 the ones, 9.
        QCOMPARE(qmlItem(timer, "unit2")->property("value").toInt(), 5);
        QCOMPARE(qmlItem(timer, "unit3")->property("value").toInt(), 9);
        // Setting a value while the clock runs does not stop it: it goes on from 2 to 0 and
        // finishes.
        timer->setValue(2);
        QTRY_COMPARE_WITH_TIMEOUT(timer->clockStatus(), int(VX::TimerGadgetsView::Finished), 15000);
        QCOMPARE(timer->currentTime(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_alertsOn, 1, 15000);
        QVERIFY(qmlItem(timer, "indicator")->property("visible").toBool());
    }

    // The largest value is 59 * 60 + 59 = 3599 seconds; values outside 0 to 3599 are moved to the
    // nearer end.
    void timerLimits_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("shown");
        QTest::newRow("59:59") << 3599 << 3599;
        QTest::newRow("beyond") << 4000 << 3599;
        QTest::newRow("negative") << -5 << 0;
        QTest::newRow("10:05") << 605 << 605;
    }

    void timerLimits()
    {
        QFETCH(int, value);
        // This local hides the shown() helper. The test does not need it, as the limits apply to a
        // view that was never shown.
        QFETCH(int, shown);
        auto* timer = new VX::TimerGadgetsView(m_canvas.get());
        timer->setValue(value);
        QCOMPARE(timer->currentTime(), shown);
    }

    // Restored with nothing left: finished at once, the dot flashes and the alert plays.
    void timerFinishedOnRestore()
    {
        auto* timer = new VX::TimerGadgetsView(m_canvas.get());
        timer->setClockStatus(VX::TimerGadgetsView::Finished);
        QVERIFY(shown(timer));
        QCOMPARE(timer->clockStatus(), int(VX::TimerGadgetsView::Finished));
        // Compared without waiting: the alert must have played exactly once by the time shown()
        // returns.
        QCOMPARE(m_alertsOn, 1);
        QVERIFY(qmlItem(timer, "indicator")->property("visible").toBool());
    }

    // The owner's restart puts only this timer back to the last start; start needs a time.
    void timerOwnerButtons()
    {
        auto* timer = new VX::TimerGadgetsView(m_canvas.get());
        timer->setOwner(true);
        QVERIFY(shown(timer));
        // The shared starting value arrives on the next turn.
        QTRY_COMPARE_WITH_TIMEOUT(timer->currentTime(), 60, 15000);
        QObject* buttons = qmlItem(timer, "buttons");
        QTRY_COMPARE_WITH_TIMEOUT(buttons->property("current").toString(), QStringLiteral("start"), 15000);
        // With no time left `wanted` empties at once, whereas `current` follows later and is
        // therefore polled.
        timer->setValue(0);
        QCOMPARE(buttons->property("wanted").toString(), QString());
        timer->setValue(3);
        QSignalSpy start(timer, &VX::TimerGadgetsView::startButtonClicked);
        QTRY_COMPARE_WITH_TIMEOUT(buttons->property("current").toString(), QStringLiteral("start"), 15000);
        // Emits the QML signal directly instead of aiming a click, to check that the view passes
        // it on exactly once.
        QMetaObject::invokeMethod(buttons, "startButtonClicked");
        QCOMPARE(start.count(), 1);
        timer->setTickInterval(20);
        timer->startCountingDown();
        // The countdown remembers the value it started from, here 3, and restart below returns to
        // it rather than to the shared 60.
        QCOMPARE(contentProperty(timer, "$clockTime").toInt(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(timer->clockStatus(), int(VX::TimerGadgetsView::Finished), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(buttons->property("current").toString(), QStringLiteral("restart"), 15000);
        QMetaObject::invokeMethod(buttons, "restartButtonClicked");
        QCOMPARE(timer->clockStatus(), int(VX::TimerGadgetsView::Default));
        QCOMPARE(timer->currentTime(), 3);
        QVERIFY(!qmlItem(timer, "indicator")->property("visible").toBool());
        // At least one call to silence the alert is required; the exact number is left open.
        QVERIFY(m_alertsOff >= 1);
    }

    // Closing: the owner's close animation and a member's hide both end with the view gone.
    void closeDestroys_data()
    {
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner") << true;
        QTest::newRow("member") << false;
    }

    void closeDestroys()
    {
        QFETCH(bool, owner);
        // The QPointer turns null when the view is destroyed, which lets the test watch for that
        // without touching a dead object.
        QPointer<VX::DiceGadgetsView> dice = new VX::DiceGadgetsView(m_canvas.get());
        dice->setOwner(owner);
        QVERIFY(shown(dice.data()));
        QSignalSpy closed(dice.data(), &GadgetsView::closed);
        // Only the owner has a close button. Its click emits closed; the test then calls
        // closeGadget() itself, as it does for the member.
        if (owner) {
            QMetaObject::invokeMethod(qmlItem(dice, "closeButton"), "clicked");
            QCOMPARE(closed.count(), 1);
        }
        dice->closeGadget();
        // The view does not have to be gone when closeGadget() returns, so its destruction is
        // polled for.
        QTRY_VERIFY_WITH_TIMEOUT(dice.isNull(), 15000);
    }
};

// Creates the QApplication that the widgets need and runs the private slots, with init() and
// cleanup() around each test row. The moc include below is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_MAIN(TestGadgetsView)
#include "tst_gadgetsview.moc"
