/*
 * Tests an overlay with a control strip for playing media: its time texts, status display,
 * buttons, seek slider, key-time mark and the timer that hides the strip. The owner's side is
 * played by calls such as setDuration, setPosition and SetState, and the user's side by simulated
 * mouse events whose results come back as signals. Each test gets its mask from makeMask, and
 * cleanup() destroys it after every row. The duration is set before positions or key times,
 * because both are measured against it. A captured log is shared by the whole run.
 */
#include "logcapture.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/movielabel.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmmasklayer.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarslider.h"
#include "kevrin/classroomwindow/canvas/mm/toolbar/mmtoolbarview.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

using VX::MMMaskLayer;
using VX::MMToolbarView;

// m_mask owns the mask under test; the tests only hold plain pointers to it, which end with the
// row they were made in.
class TestMMMaskLayer : public QObject {
    Q_OBJECT

    std::unique_ptr<MMMaskLayer> m_mask;

    // Any earlier mask is replaced, so only the latest pointer stays valid. The wait for exposure
    // is needed because the tests compare real geometry and isVisible(), which is false for
    // children of a window not shown. Null means that the window did not appear in time, and
    // callers check for it before going on.
    MMMaskLayer* makeMask(bool loopButtons)
    {
        m_mask = std::make_unique<MMMaskLayer>(loopButtons);
        m_mask->resize(800, 400);
        m_mask->show();
        if (!QTest::qWaitForWindowExposed(m_mask.get()))
            return nullptr;
        return m_mask.get();
    }

private slots:
    void initTestCase()
    {
        // Log output goes to the capture so that statusTable can count lines. The sink is
        // process-wide and is taken away again in cleanupTestCase.
        VX::setLogSink(VX::Test::LogCapture::sink);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
    }
    void cleanupTestCase() { VX::setLogSink(nullptr); }
    void cleanup() { m_mask.reset(); }

    void timeTexts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QString>("tip");
        // The position text has hours in every row, while the tip leaves them out below 3600
        // seconds. For example, 3725 is 1 hour, 2 minutes and 5 seconds and reads 01:02:05 in
        // both, but 125 is 00:02:05 against 02:05.
        QTest::newRow("zero") << 0 << "00:00:00" << "00:00";
        QTest::newRow("125") << 125 << "00:02:05" << "02:05";
        QTest::newRow("below an hour") << 3599 << "00:59:59" << "59:59";
        QTest::newRow("an hour") << 3600 << "01:00:00" << "01:00:00";
        QTest::newRow("3725") << 3725 << "01:02:05" << "01:02:05";
    }
    void timeTexts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, position);
        QFETCH(QString, tip);
        QCOMPARE(MMToolbarView::timeText(seconds), position);
        QCOMPARE(MMToolbarView::tipText(seconds), tip);
        MMMaskLayer* mask = makeMask(true);
        QVERIFY(mask);
        // The duration comes first so that the position, here equal to the end, already lies
        // within the slider's range.
        mask->setDuration(seconds);
        mask->setPosition(seconds);
        QCOMPARE(mask->toolbar()->durationLabel()->text(), QStringLiteral("/") + position);
        QCOMPARE(mask->toolbar()->positionLabel()->text(), position);
        QCOMPARE(mask->position(), seconds);
    }

    void keyTimeBounds_data()
    {
        QTest::addColumn<int>("keyTime");
        QTest::addColumn<bool>("marked");
        // A key time must lie strictly inside the duration of 100: 1 and 99 get a mark, while 0
        // and 100 do not.
        QTest::newRow("negative") << -1 << false;
        QTest::newRow("zero") << 0 << false;
        QTest::newRow("first second") << 1 << true;
        QTest::newRow("middle") << 50 << true;
        QTest::newRow("last second") << 99 << true;
        QTest::newRow("the end") << 100 << false;
        QTest::newRow("beyond") << 150 << false;
    }
    void keyTimeBounds()
    {
        QFETCH(int, keyTime);
        QFETCH(bool, marked);
        MMMaskLayer* mask = makeMask(false);
        QVERIFY(mask);
        mask->setDuration(100);
        mask->setKeyTime(keyTime);
        mask->createKeyTimeLabel();
        MMToolbarView* strip = mask->toolbar();
        QCOMPARE(strip->keyTimeMark() != nullptr, marked);
        QCOMPARE(mask->keyTimeLabel() != nullptr, marked);
        if (!marked) {
            // A refused key time is not kept: it reads back as -1, and the mark's position is the
            // origin because there is no mark.
            QCOMPARE(strip->keyTime(), -1);
            QCOMPARE(strip->keyTimeMarkPos(), QPoint(0, 0));
            return;
        }
        QLabel* mark = strip->keyTimeMark();
        // Pixels per second times the key time, cut down to a whole pixel. A slider 455 wide gives
        // 4.55 per second, so second 50 lies at 227.5 and the mark at 227. The steps use float in
        // this order so that the rounding agrees with the position under test.
        const int x = strip->slider()->x() + int(float(keyTime) * (float(strip->slider()->width()) / 100.0f));
        QCOMPARE(mark->pos(), QPoint(x, 13));
        QCOMPARE(mark->size(), QSize(4, 14));
        QVERIFY(mark->isVisible());
        const QPoint inMask = strip->keyTimeMarkPos();
        // The label sits above the mark and to its left, in the mask's coordinates. A mark at
        // (300, 350) puts it at (264, 303).
        QCOMPARE(mask->keyTimeLabel()->pos(), QPoint(2 + inMask.x() - 38, inMask.y() - 33 - 14));
        QVERIFY(!mask->keyTimeLabel()->isVisible());

        // Hovering the mark shows the label; a press on it seeks there.
        QSignalSpy seek(mask, &MMMaskLayer::signal_posChanged);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(mark, &enter);
        QVERIFY(mask->keyTimeLabel()->isVisible());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(mark, &leave);
        QVERIFY(!mask->keyTimeLabel()->isVisible());
        QTest::mouseClick(mark, Qt::LeftButton);
        // Press and release together must give one report. Its value is the exact key time and not
        // one worked back from the pixel, which rounding could shift by a second.
        QCOMPARE(seek.count(), 1);
        QCOMPARE(seek.first().first().toInt(), keyTime);

        // The mark follows the slider when the strip changes size.
        mask->resize(1200, 400);
        // The strip is laid out again after the resize, so the comparison is repeated until it
        // holds. Both sides are read anew on each try, which lets it follow the slider's changing
        // place and width.
        QTRY_COMPARE(mark->x(), strip->slider()->x()
                                    + int(float(keyTime) * (float(strip->slider()->width()) / 100.0f)));
        mask->createKeyTimeLabel(); // made once
    }

    void statusTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("pauseIcon");
        QTest::addColumn<bool>("endTip");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("playButton");
        // The columns after the status are the pause icon, the end tip, the loading display and
        // the play button. The play button is shown in all rows but "playing", and the pause
        // button is its exact opposite.
        QTest::newRow("playing") << 0 << false << false << false << false;
        QTest::newRow("paused") << 1 << true << false << false << true;
        QTest::newRow("loading") << 2 << false << false << true << true;
        QTest::newRow("finished") << 3 << false << true << false << true;
    }
    void statusTable()
    {
        QFETCH(int, status);
        QFETCH(bool, pauseIcon);
        QFETCH(bool, endTip);
        QFETCH(bool, loading);
        QFETCH(bool, playButton);
        MMMaskLayer* mask = makeMask(true);
        QVERIFY(mask);
        mask->setDuration(200);
        mask->setPosition(20);
        QSignalSpy stages(mask, &MMMaskLayer::sigStageChanged);
        mask->SetState(MMMaskLayer::Loading); // a status different from each row's first
        mask->SetState(MMMaskLayer::PlayStatus(status));
        // Both calls must be signalled. In the loading row they pass the same status, so this
        // count also expects a report when the status does not change.
        QCOMPARE(stages.count(), 2);
        QCOMPARE(stages.last().first().value<MMMaskLayer::PlayStatus>(), MMMaskLayer::PlayStatus(status));
        QCOMPARE(mask->status(), MMMaskLayer::PlayStatus(status));
        QCOMPARE(mask->pauseIcon()->isVisible(), pauseIcon);
        QCOMPARE(mask->endTip()->isVisible(), endTip);
        QCOMPARE(mask->loadingAnimation()->isVisible(), loading);
        QCOMPARE(mask->loadingBackground()->isVisible(), loading);
        QCOMPARE(mask->toolbar()->playButton()->isVisible(), playButton);
        QCOMPARE(mask->toolbar()->pauseButton()->isVisible(), !playButton);
        // At the end the slider shows the end.
        QCOMPARE(mask->position(), status == 3 ? 200 : 20);
        // The capture may still hold lines from earlier rows, so the check asks for at least one
        // and not for an exact number.
        QCOMPARE(VX::Test::LogCapture::count(QStringLiteral("status=%1").arg(status)) >= 1, true);

        // A status outside the table is kept and changes nothing else.
        mask->SetState(MMMaskLayer::PlayStatus(7));
        QCOMPARE(int(mask->status()), 7);
        QCOMPARE(mask->pauseIcon()->isVisible(), pauseIcon);
        QCOMPARE(mask->endTip()->isVisible(), endTip);
    }

    void clicksOnTheMask_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("signal");
        QTest::newRow("playing") << 0 << true << "pause";
        QTest::newRow("paused") << 1 << true << "play";
        QTest::newRow("loading") << 2 << true << "";
        QTest::newRow("finished") << 3 << true << "";
        QTest::newRow("playing, disabled") << 0 << false << "";
        QTest::newRow("paused, disabled") << 1 << false << "";
    }
    void clicksOnTheMask()
    {
        QFETCH(int, status);
        QFETCH(bool, enabled);
        QFETCH(QString, signal);
        MMMaskLayer* mask = makeMask(true);
        QVERIFY(mask);
        mask->SetState(MMMaskLayer::PlayStatus(status));
        mask->setControlsEnabled(enabled);
        QSignalSpy play(mask, &MMMaskLayer::signal_play);
        QSignalSpy pause(mask, &MMMaskLayer::signal_pause);
        // The point (100, 100) is on the bare mask, well above the strip, which starts at y 340 in
        // a mask 400 high. The right click that follows must add nothing, so the counts of 1 come
        // from the left button alone.
        QTest::mouseClick(mask, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseClick(mask, Qt::RightButton, {}, QPoint(100, 100));
        QCOMPARE(play.count(), signal == QLatin1String("play") ? 1 : 0);
        QCOMPARE(pause.count(), signal == QLatin1String("pause") ? 1 : 0);
        // Clicks on the strip stay there.
        QTest::mouseClick(mask->toolbar(), Qt::LeftButton, {}, QPoint(5, 5));
        // The sum still matches the clicks above, so a press on an empty part of the strip does
        // not reach the mask behind it and toggle playback.
        QCOMPARE(play.count() + pause.count(), signal.isEmpty() ? 0 : 1);
        // Disabled controls do not react.
        QCOMPARE(mask->toolbar()->slider()->isEnabled(), enabled);
        QCOMPARE(mask->toolbar()->playButton()->isEnabled(), enabled);
        QCOMPARE(mask->toolbar()->loopButton()->isEnabled(), enabled);
    }

    void buttonsAndLoop()
    {
        MMMaskLayer* mask = makeMask(true);
        QVERIFY(mask);
        QSignalSpy play(mask, &MMMaskLayer::signal_play);
        QSignalSpy pause(mask, &MMMaskLayer::signal_pause);
        QSignalSpy loop(mask, &MMMaskLayer::signal_loopClicked);
        QSignalSpy notLoop(mask, &MMMaskLayer::signal_notLoopClicked);
        MMToolbarView* strip = mask->toolbar();
        QTest::mouseClick(strip->pauseButton(), Qt::LeftButton);
        QCOMPARE(pause.count(), 1);
        // The strip swaps its two buttons on the click itself, without waiting for the owner to
        // call SetState.
        QVERIFY(strip->playButton()->isVisible() && !strip->pauseButton()->isVisible());
        QTest::mouseClick(strip->playButton(), Qt::LeftButton);
        QCOMPARE(play.count(), 1);
        QVERIFY(!strip->playButton()->isVisible() && strip->pauseButton()->isVisible());

        // With loop mode off, notLoopButton is the visible one. A click on it reports
        // signal_notLoopClicked, and setLoopMode(true) then brings up the other button.
        QVERIFY(strip->notLoopButton()->isVisible() && !strip->loopButton()->isVisible());
        QTest::mouseClick(strip->notLoopButton(), Qt::LeftButton);
        QCOMPARE(notLoop.count(), 1);
        mask->setLoopMode(true);
        QVERIFY(strip->loopButton()->isVisible() && !strip->notLoopButton()->isVisible());
        QTest::mouseClick(strip->loopButton(), Qt::LeftButton);
        QCOMPARE(loop.count(), 1);
        QCOMPARE(strip->loopButton()->toolTip(), VX::Locale::GetInstance()->GetStringFromID("IDS_VIDEO_LOOP_MODE"));

        // Without loop buttons the mode shows nowhere.
        MMMaskLayer plain(false);
        // The strip gives null for both buttons here, so setLoopMode must cope with their absence.
        QVERIFY(!plain.toolbar()->loopButton() && !plain.toolbar()->notLoopButton());
        plain.setLoopMode(true);
        QVERIFY(!plain.toolbar()->hasLoopButtons());
    }

    // A press at a quarter of a 0..200 slider goes to 50; each release reports once, also
    // when the handle itself was pressed and released.
    void oneReportPerRelease()
    {
        MMMaskLayer* mask = makeMask(true);
        QVERIFY(mask);
        mask->setDuration(200);
        QSignalSpy reports(mask, &MMMaskLayer::signal_posChanged);
        VX::MMToolbarSlider* slider = mask->toolbar()->slider();
        const QPoint quarter(slider->width() / 4, slider->height() / 2);
        // Share of the width times the range, cut to a whole number. A slider 402 wide has its
        // quarter at 100, which gives 49.75 and so 49; the tolerance of 1 below allows for this.
        const int expected = int(200 * (double(quarter.x()) / slider->width()));
        QVERIFY(qAbs(expected - 50) <= 1);

        QTest::mousePress(slider, Qt::LeftButton, {}, quarter);
        // The value jumps on the press, but the owner is told only on release, so a drag does not
        // cause a stream of seeks.
        QCOMPARE(slider->value(), expected);
        QVERIFY(mask->toolbar()->isDragging());
        QTest::mouseRelease(slider, Qt::LeftButton, {}, quarter);
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.first().first().toInt(), expected);
        QVERIFY(!mask->toolbar()->isDragging());

        // The handle now lies under the point: pressed and released, still one report.
        QTest::mousePress(slider, Qt::LeftButton, {}, quarter);
        // This press lands on the handle and takes the slider's own dragging path, unlike the
        // first one, which jumped to the point. Both have to end in exactly one report.
        QVERIFY(slider->isSliderDown());
        QTest::mouseRelease(slider, Qt::LeftButton, {}, quarter);
        QCOMPARE(reports.count(), 2);
        QCOMPARE(reports.last().first().toInt(), expected);

        // A disabled slider reports nothing.
        mask->setControlsEnabled(false);
        // The middle is used and not the quarter, because a click at the quarter would leave the
        // value unchanged even if the slider reacted.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
        QCOMPARE(reports.count(), 2);
        QCOMPARE(slider->value(), expected);
    }

    // While the slider is held the owner's ticks leave it and its label alone.
    void heldSliderIgnoresTicks()
    {
        MMMaskLayer* mask = makeMask(true);
        QVERIFY(mask);
        mask->setDuration(200);
        VX::MMToolbarSlider* slider = mask->toolbar()->slider();
        const QPoint half(slider->width() / 2, slider->height() / 2);
        QTest::mousePress(slider, Qt::LeftButton, {}, half);
        // Value and label are noted after the press, which has already moved them to about the
        // middle, near 100 of 200.
        const int held = slider->value();
        const QString label = mask->toolbar()->positionLabel()->text();
        mask->setPosition(10);
        // Finished normally moves the slider to the end, 200 here. While it is held, neither this
        // nor the tick to 10 may pull it from under the pointer.
        mask->SetState(MMMaskLayer::Finished);
        QCOMPARE(slider->value(), held);
        QCOMPARE(mask->toolbar()->positionLabel()->text(), label);
        QTest::mouseRelease(slider, Qt::LeftButton, {}, half);
        // The same tick takes effect once the slider is released, so the hold ends with the
        // release and does not block later updates.
        mask->setPosition(10);
        QCOMPARE(slider->value(), 10);
        QCOMPARE(mask->toolbar()->positionLabel()->text(), QStringLiteral("00:00:10"));
    }

    void layoutAndStripTimer()
    {
        MMMaskLayer* mask = makeMask(true);
        QVERIFY(mask);
        MMToolbarView* strip = mask->toolbar();
        // In the 800 by 400 mask the strip keeps 100 pixels free on either side, leaving 600 of
        // width. It is 40 high with 20 below it, so it starts at y 340.
        QCOMPARE(strip->geometry(), QRect(100, 400 - 20 - 40, 600, 40));
        QCOMPARE(mask->pauseIcon()->geometry().center(), mask->rect().center());
        QVERIFY(strip->isVisible());
        // The interval is cut to 30 milliseconds so that the test need not wait for the normal
        // one. The timer is then started again for the new length to count from now.
        mask->hideTimer()->setInterval(30);
        mask->hideTimer()->start();
        QTRY_VERIFY(!strip->isVisible());
        // Moving the pointer over the mask brings the strip back and starts the countdown anew, so
        // the strip vanishes again when the pointer rests.
        QTest::mouseMove(mask, QPoint(50, 50));
        QTRY_VERIFY(strip->isVisible());
        QVERIFY(mask->hideTimer()->isActive());
        QTRY_VERIFY(!strip->isVisible());
    }
};

VX_TEST_MAIN(TestMMMaskLayer)
#include "tst_mmmasklayer.moc"
