/*
 * Tests the board's audio card, video card and player overlay as standalone graphics proxy
 * widgets, without playing real media. A test typically builds a widget, drives it through the
 * shared setters for duration, position, playing, finished and load failure, then reads the result
 * from child controls found by object name or from signal spies. Order matters in places: the
 * player's controls are created by showOperableControls() or showViewerControls() before they are
 * looked up, and the locale is loaded before any test runs. The last test writes pictures of the
 * three widgets instead of checking their state.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediawidget.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediawidget.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediawidget.h"

#include "base/locale.h"
#include "kevrin/common/lottieview.h"
#include "grabsupport.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayercapture.h"
#include "testenvironment.h"

#include <QFrame>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPainter>
#include <QTextDocument>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include <memory>

using VX::BoardAudioMediaWidget;
using VX::BoardMediaWidget;
using VX::BoardPlayerMediaWidget;
using VX::BoardVideoMediaWidget;

namespace {

// Finds a control by its object name anywhere below the proxy's embedded widget. Gives null when
// the proxy embeds nothing or no child has both that name and type T. Most callers use the result
// unchecked, so renaming a control crashes a test rather than failing it neatly.
template <typename T>
T* child(QGraphicsProxyWidget* proxy, const char* name)
{
    return proxy->widget() ? proxy->widget()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

// The visible text of a rich-text label.
QString plain(const QLabel* label)
{
    // QLabel::text() returns the markup as it was set, so the text goes through a document that
    // strips the tags. A label holding simple unformatted text comes out the same, which lets one
    // helper serve both.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Gives the embedded widget, which stays owned by the proxy and must not be deleted by the caller.
QWidget* widgetOf(BoardMediaWidget* proxy)
{
    return proxy->widget();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table that runs its namesake once per row. Widgets are built afresh in each test, so the
// state shared between tests is process-wide: the loaded locale and, from grabs() on, the skin.
class TestBoardMediaWidget : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the other slots. The load failure and finish tests compare labels with
    // strings looked up here.
    void initTestCase() { VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt")); }

    void timeLabels_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("player");
        QTest::newRow("start") << 0 << 0 << "00:00/00:00" << "00:00 / 00:00";
        // 3725 seconds is 62 * 60 + 5, so 62:05, and 4000 is 66 * 60 + 40, so 66:40. An hour field
        // would have given 1:02:05. The player's format also differs from the audio card's by the
        // spaces around the slash.
        QTest::newRow("minutes are not wrapped into hours") << 3725 << 4000 << "62:05/66:40" << "62:05 / 66:40";
        QTest::newRow("one second") << 1 << 59 << "00:01/00:59" << "00:01 / 00:59";
    }

    void timeLabels()
    {
        QFETCH(int, position);
        QFETCH(int, duration);
        QFETCH(QString, audio);
        QFETCH(QString, player);
        BoardAudioMediaWidget audioWidget;
        audioWidget.setDuration(duration);
        audioWidget.setPosition(position);
        QCOMPARE(plain(child<QLabel>(&audioWidget, "AudioTimeLabel")), audio);

        BoardPlayerMediaWidget playerWidget;
        playerWidget.showOperableControls();
        playerWidget.setDuration(duration);
        playerWidget.setPosition(position);
        QCOMPARE(plain(child<QLabel>(&playerWidget, "PlayerTimeLabel")), player);
    }

    void durationShowsTheSlider()
    {
        BoardAudioMediaWidget widget;
        auto* slider = child<QSlider>(&widget, "AudioTimeSlider");
        QVERIFY(slider->isHidden());
        widget.setDuration(90);
        widget.setPosition(30);
        QVERIFY(!slider->isHidden());
        QCOMPARE(slider->maximum(), 90);
        QCOMPARE(slider->value(), 30);
        // A duration of zero means there is nothing to seek in, so the slider goes away again.
        widget.setDuration(0);
        QVERIFY(slider->isHidden());
    }

    // While the user holds the handle, progress reports must not pull it away, and the chosen
    // value is announced only on release.
    void heldSliderKeepsItsHandle()
    {
        BoardAudioMediaWidget widget;
        auto* slider = child<QSlider>(&widget, "AudioTimeSlider");
        QSignalSpy dragged(&widget, &BoardMediaWidget::progressSliderDragged);
        widget.setDuration(100);
        widget.setPlaying(true);
        widget.setPosition(10);
        slider->setSliderDown(true);
        // Playback moves on to 20 while the handle is held, and the slider has to stay at 10.
        widget.setPosition(20);
        QCOMPARE(slider->value(), 10);
        slider->setValue(70);
        // Calling the handler directly takes over the held value: position becomes 70, shown as
        // 01:10.
        widget.onTimeSliderMoved();
        QCOMPARE(widget.position(), 70);
        QVERIFY(plain(child<QLabel>(&widget, "AudioTimeLabel")).startsWith("01:10"));
        // Finishing while held keeps the chosen place but stops the slider.
        widget.setFinished(true);
        QCOMPARE(widget.position(), 70);
        QVERIFY(!slider->isEnabled());
        QVERIFY(!child<QPushButton>(&widget, "AudioPlayButton")->isHidden());
        // Finishing disabled the slider, so this release sends nothing. The count of 0 also proves
        // that moving the held handle to 70 sent nothing.
        slider->setSliderDown(false);
        QCOMPARE(dragged.count(), 0);

        // Released on an enabled slider, the value goes out.
        widget.setPlaying(true);
        slider->setSliderDown(true);
        slider->setValue(40);
        slider->setSliderDown(false);
        QCOMPARE(dragged.count(), 1);
        QCOMPARE(dragged.first().at(0).toInt(), 40);
    }

    void clickOnTheSliderJumps_data()
    {
        QTest::addColumn<bool>("player");
        QTest::newRow("audio") << false;
        QTest::newRow("player") << true;
    }

    void clickOnTheSliderJumps()
    {
        QFETCH(bool, player);
        std::unique_ptr<BoardMediaWidget> widget;
        QSlider* slider = nullptr;
        if (player) {
            // The raw pointer is kept beside the owning one because showOperableControls() and
            // timeSlider() are called on the player type, not on the shared base.
            auto* playerWidget = new BoardPlayerMediaWidget;
            widget.reset(playerWidget);
            playerWidget->showOperableControls();
            playerWidget->resize(800, 450);
            slider = playerWidget->timeSlider();
        } else {
            widget.reset(new BoardAudioMediaWidget);
            slider = child<QSlider>(widget.get(), "AudioTimeSlider");
        }
        widget->setDuration(200);
        widget->setPlaying(true);
        // Shown before the press so that the slider has been laid out and its width, used to find
        // the middle, is real.
        widgetOf(widget.get())->show();
        QSignalSpy dragged(widget.get(), &BoardMediaWidget::progressSliderDragged);
        // Half-way along a 0..200 slider.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
        QVERIFY(!dragged.isEmpty());
        // The press alone must jump to the spot: half of 200 is 100. A stock QSlider may move by
        // just a page step when its groove is clicked. Only the first signal is checked.
        QCOMPARE(dragged.first().at(0).toInt(), 100);
    }

    void audioPlayingStateAndAnimation()
    {
        BoardAudioMediaWidget widget;
        auto* play = child<QPushButton>(&widget, "AudioPlayButton");
        auto* pause = child<QPushButton>(&widget, "AudioPauseButton");
        widget.setPlaying(true);
        QVERIFY(play->isHidden());
        QVERIFY(!pause->isHidden());
        QVERIFY(widget.animation());
        // The animation must let clicks pass through to whatever lies beneath it.
        QVERIFY(widget.animation()->testAttribute(Qt::WA_TransparentForMouseEvents));
        widget.setPlaying(false);
        // The animation exists only during playback, so animation() is null again after a pause
        // and callers must check it.
        QVERIFY(!widget.animation());
        QVERIFY(!play->isHidden());
    }

    void namesArePlainText()
    {
        // Contains a tag, an ampersand and an image reference, so any place that treats the name
        // as rich text would alter it.
        const QString name = "<b>bold</b> & <img src=x>";
        BoardAudioMediaWidget audio;
        audio.setName(name);
        auto* label = child<QLabel>(&audio, "AudioNameLabel");
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), name);

        // Long names are cut to the label's width.
        const QString longName(200, QLatin1Char('x'));
        audio.setName(longName);
        // U+2026 is the ellipsis character that marks the cut.
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width());

        BoardVideoMediaWidget video;
        video.setName(name);
        // Qt displays a tooltip as rich text when it looks like markup, so the name has to be
        // escaped there. Rendering the tooltip must give back the exact original name.
        QTextDocument tip;
        tip.setHtml(video.toolTip());
        QCOMPARE(tip.toPlainText(), name);

        BoardPlayerMediaWidget player;
        player.showOperableControls();
        player.setName(name);
        QCOMPARE(child<QLabel>(&player, "PlayerNameLabel")->textFormat(), Qt::PlainText);
    }

    void viewerControlsOnlyShowTheEnd()
    {
        BoardPlayerMediaWidget widget;
        widget.showViewerControls();
        // Viewers get neither slider nor time label, so the setters called next have to cope with
        // those controls being absent.
        QVERIFY(!widget.timeSlider());
        QVERIFY(!child<QLabel>(&widget, "PlayerTimeLabel"));
        widget.setDuration(100);
        widget.setPosition(50);
        widget.setName("clip");
        widget.setPlaying(true);
        QVERIFY(widget.finishFrame()->isHidden());
        widget.setFinished(true);
        QVERIFY(!widget.finishFrame()->isHidden());
        QCOMPARE(child<QLabel>(&widget, "PlayerFinishLabel")->text(),
                 VX::Locale::GetInstance()->GetStringFromID("IDS_PLAYER_REPLAY"));
        widget.setPlaying(true);
        QVERIFY(widget.finishFrame()->isHidden());
    }

    void operableFinishPanel()
    {
        BoardPlayerMediaWidget widget;
        widget.showOperableControls();
        widget.resize(800, 450);
        // Hidden on purpose, so that the visibility check below proves that finishing brings the
        // overlay back by itself.
        widget.hide();
        widget.setDuration(100);
        widget.setPosition(99);
        widget.setPlaying(true);
        auto* play = child<QPushButton>(&widget, "PlayerPlayButton");
        QVERIFY(play->isHidden());
        widget.setFinished(true);
        QVERIFY(widget.isVisible());
        QVERIFY(!widget.replayFrame()->isHidden());
        // The player rewinds from 99 to 0 at the end, ready for a replay.
        QCOMPARE(widget.position(), 0);
        QVERIFY(!widget.timeSlider()->isEnabled());
        // The replay panel covers the play button.
        widget.setPlaying(false);
        QVERIFY(play->isHidden());
        QSignalSpy replay(&widget, &BoardPlayerMediaWidget::replyButtonClicked);
        // The click has to announce the replay request; the panel is then taken away by
        // setFinished(false), which also enables the slider again.
        child<QPushButton>(&widget, "PlayerReplayButton")->click();
        QCOMPARE(replay.count(), 1);
        widget.setFinished(false);
        QVERIFY(widget.replayFrame()->isHidden());
        QVERIFY(widget.timeSlider()->isEnabled());
    }

    // A load failure says so where the end would be, never "finished"; playing again clears it
    // and a later end says "finished" again.
    void loadFailureState_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("player, full controls") << "operable";
        QTest::newRow("player, viewer") << "viewer";
        QTest::newRow("audio card") << "audio";
    }

    void loadFailureState()
    {
        QFETCH(QString, kind);
        const QString failedText = VX::Locale::GetInstance()->GetStringFromID("IDS_LOAD_FAILED");
        const QString endText = VX::Locale::GetInstance()->GetStringFromID("IDS_PLAYER_REPLAY");
        // Pins the two texts to literals, which also proves that they differ. Without this, a
        // missing translation could make the later comparisons pass for the wrong reason.
        QCOMPARE(failedText, QStringLiteral("加载失败"));
        QCOMPARE(endText, QStringLiteral("播放完毕"));
        std::unique_ptr<BoardMediaWidget> widget;
        QLabel* label = nullptr;
        // Stays null for the audio card, which reports a failure in its time label and has no
        // separate panel.
        QWidget* panel = nullptr;
        if (kind == "audio") {
            auto* audio = new BoardAudioMediaWidget;
            widget.reset(audio);
            label = child<QLabel>(audio, "AudioTimeLabel");
        } else {
            auto* player = new BoardPlayerMediaWidget;
            widget.reset(player);
            if (kind == "operable") {
                player->showOperableControls();
                label = child<QLabel>(player, "PlayerReplayLabel");
                panel = player->replayFrame();
            } else {
                player->showViewerControls();
                label = child<QLabel>(player, "PlayerFinishLabel");
                panel = player->finishFrame();
            }
            player->resize(800, 450);
        }
        QVERIFY(label);
        const auto shown = [&] { return plain(label); };
        // Zero duration with playing set stands for media that was started but never delivered its
        // length.
        widget->setDuration(0);
        widget->setPlaying(true);
        widget->setLoadFailed(true);
        QVERIFY(widget->isLoadFailed());
        QCOMPARE(shown(), failedText);
        if (panel)
            QVERIFY(!panel->isHidden());
        // The viewer variant has no slider, so the check applies only where one is found.
        if (auto* slider = widget->widget()->findChild<QSlider*>())
            QVERIFY(!slider->isEnabled());
        if (kind == "audio") {
            QVERIFY(!child<QPushButton>(widget.get(), "AudioPlayButton")->isHidden());
            QVERIFY(child<QPushButton>(widget.get(), "AudioPauseButton")->isHidden());
        }

        widget->setPlaying(true);
        QVERIFY(!widget->isLoadFailed());
        if (panel)
            QVERIFY(panel->isHidden());
        // Only the absence of the failure text is checked, because what replaces it differs
        // between the variants.
        QVERIFY(shown() != failedText);

        widget->setLoadFailed(true);
        // Duration and position reports arriving after a failure must not overwrite the message.
        widget->setDuration(20);
        widget->setPosition(5);
        QCOMPARE(shown(), failedText);
        // A real end replaces the failure. The audio card goes back to its time label with the
        // position rewound from 5 to 0, hence 00:00/00:20, while the players show the end text.
        widget->setFinished(true);
        QVERIFY(!widget->isLoadFailed());
        if (kind == "audio")
            QCOMPARE(shown(), QStringLiteral("00:00/00:20"));
        else
            QCOMPARE(shown(), endText);
    }

    void maximiseButtonsAndLayout()
    {
        BoardPlayerMediaWidget widget;
        widget.showOperableControls();
        // Half of 1632 is 816, the centre line around which the buttons sit. Close starts 15 to
        // its right, at x = 831, and enter starts at 816 - 50 - 15 = 751. The bottom bar is 90
        // high, so it starts at y = 828.
        widget.resize(1632, 918);
        auto* enter = child<QPushButton>(&widget, "PlayerEnterMaxButton");
        auto* leave = child<QPushButton>(&widget, "PlayerLeaveMaxButton");
        QCOMPARE(child<QPushButton>(&widget, "PlayerCloseButton")->pos(), QPoint(816 + 15, 60));
        QCOMPARE(enter->pos(), QPoint(816 - 50 - 15, 60));
        QCOMPARE(child<QFrame>(&widget, "PlayerBottomFrame")->geometry(), QRect(0, 918 - 90, 1632, 90));
        widget.setMaximizedButtons(true);
        QVERIFY(enter->isHidden());
        QVERIFY(!leave->isHidden());
        widget.resize(1920, 1080);
        QCOMPARE(child<QFrame>(&widget, "PlayerBottomFrame")->geometry(), QRect(0, 1080 - 150, 1920, 150));
        // The slider starts at 1080 - 81 - 20 = 979 and ends 81 above the bottom edge, inside the
        // 150 high bar that starts at 930.
        QCOMPARE(widget.timeSlider()->geometry(), QRect(0, 1080 - 81 - 20, 1920, 20));
    }

    // Pressing and releasing on the video toggles playback unless the pointer moved 5 units or more.
    void clicksAndDragsOnTheVideo_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<int>("plays");
        QTest::addColumn<int>("pauses");
        QTest::newRow("click while paused") << 0 << 0 << false << 1 << 0;
        // The two offsets are added up: 2 + 2 = 4 stays below 5 and counts as a click.
        QTest::newRow("click while playing") << 2 << 2 << true << 0 << 1;
        // 3 + 2 = 5 reaches the limit and counts as a drag, although the straight-line distance is
        // only about 3.6.
        QTest::newRow("drag of 5") << 3 << 2 << false << 0 << 0;
        QTest::newRow("long drag") << 40 << 0 << true << 0 << 0;
    }

    void clicksAndDragsOnTheVideo()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(bool, playing);
        QFETCH(int, plays);
        QFETCH(int, pauses);
        QGraphicsScene scene(0, 0, 1000, 700);
        // The scene owns this item and the item owns the overlay parented to it below, so neither
        // is deleted by hand.
        auto* player = new QGraphicsRectItem(0, 0, 800, 450);
        player->setFlag(QGraphicsItem::ItemIsMovable);
        scene.addItem(player);
        auto* widget = new BoardPlayerMediaWidget;
        widget->showOperableControls();
        widget->setParentItem(player);
        widget->resize(800, 450);
        widget->setPlaying(playing);
        // Qt requires the filter and the filtered item to be in the same scene, so this comes
        // after the overlay has joined it through its parent.
        player->installSceneEventFilter(widget);
        QGraphicsView view(&scene);
        view.resize(1100, 800);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy played(widget, &BoardMediaWidget::playButtonClicked);
        QSignalSpy paused(widget, &BoardMediaWidget::pauseButtonClicked);

        // A spot of the video with no control on it.
        const QPoint start = view.mapFromScene(QPointF(200, 200));
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, start);
        // Built by hand so that the left button is reported as held during the move, as in a real
        // drag.
        QMouseEvent move(QEvent::MouseMove, start + QPoint(dx, dy), Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(view.viewport(), &move);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, start + QPoint(dx, dy));
        QCOMPARE(played.count(), plays);
        QCOMPARE(paused.count(), pauses);
    }

    void videoCardFollowsPlaying()
    {
        QGraphicsRectItem object(0, 0, 256, 144);
        auto* widget = new BoardVideoMediaWidget;
        widget->setParentItem(&object);
        widget->setPlaying(true);
        // Playing hides the parent item, not just the card inside it, and pausing brings it back
        // at full opacity.
        QVERIFY(!object.isVisible());
        QCOMPARE(object.opacity(), 0.0);
        widget->setPlaying(false);
        QVERIFY(object.isVisible());
        QCOMPARE(object.opacity(), 1.0);
    }

    void snapshotsAreDecodedUnderTheCap_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shown");
        QTest::newRow("thumbnail") << QSize(512, 288) << true;
        // 8193 x 10 is only 81,930 pixels, fewer than the 147,456 of the accepted thumbnail, so it
        // is the side length that gets this picture refused, not the area.
        QTest::newRow("too wide") << QSize(8193, 10) << false;
    }

    void snapshotsAreDecodedUnderTheCap()
    {
        QFETCH(QSize, size);
        QFETCH(bool, shown);
        QTemporaryDir dir;
        const QString path = dir.filePath("snap.png");
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QVERIFY(image.save(path));
        BoardVideoMediaWidget widget;
        // The cache key identifies a pixmap's content, so an unchanged key shows that the label
        // kept its picture.
        const qint64 before = widget.snapshotLabel()->pixmap(Qt::ReturnByValue).cacheKey();
        widget.setSnapshot(path);
        const QPixmap after = widget.snapshotLabel()->pixmap(Qt::ReturnByValue);
        QCOMPARE(after.cacheKey() != before, shown);
        if (shown)
            QCOMPARE(after.size(), size);
        // A file that is no picture leaves what is shown.
        QFile junk(dir.filePath("junk.png"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture");
        junk.close();
        // Read again because the picture now on the label depends on the row: the new snapshot, or
        // the one from before.
        const qint64 kept = widget.snapshotLabel()->pixmap(Qt::ReturnByValue).cacheKey();
        widget.setSnapshot(junk.fileName());
        QCOMPARE(widget.snapshotLabel()->pixmap(Qt::ReturnByValue).cacheKey(), kept);
    }

    // Pictures of the audio card, the video card and the player overlay, in grabs/.
    void grabs()
    {
        VX::Test::applySkin();
        const QString folder = VX::Test::grabFolder();

        BoardAudioMediaWidget audio;
        audio.setName("Listening exercise 3 - dialogue at the station");
        audio.setDuration(3725);
        // 754 seconds is 12 * 60 + 34, so the card should read 12:34/62:05.
        audio.setPosition(754);
        audio.setPlaying(true);
        VX::Test::saveGrab(audio.widget(), folder, "boardmedia_audio.png", 3);

        QTemporaryDir dir;
        QImage frame(1280, 720, QImage::Format_RGB32);
        QPainter painter(&frame);
        QLinearGradient gradient(0, 0, 1280, 720);
        gradient.setColorAt(0, QColor("#1d4e89"));
        gradient.setColorAt(1, QColor("#f79256"));
        painter.fillRect(frame.rect(), gradient);
        // Painting has to end before the image is read to make the thumbnail.
        painter.end();
        const QString snapshot = dir.filePath("snapshot.png");
        QVERIFY(VX::BoardPlayerCapture::makeThumbnail(frame).save(snapshot));
        BoardVideoMediaWidget video;
        video.setSnapshot(snapshot);
        VX::Test::saveGrab(video.widget(), folder, "boardmedia_video.png", 10);

        BoardPlayerMediaWidget player;
        player.showOperableControls();
        player.resize(816, 459);
        player.setName("Experiment: light through a prism");
        player.setDuration(312);
        player.setPosition(96);
        player.setPlaying(false);
        // No video lies behind the overlay here, so a dark background is filled in for the
        // controls to stand out against.
        player.widget()->setAutoFillBackground(true);
        QPalette palette = player.widget()->palette();
        palette.setColor(QPalette::Window, QColor("#203040"));
        player.widget()->setPalette(palette);
        VX::Test::saveGrab(player.widget(), folder, "boardmedia_player.png", 3);
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source file
// rather than a header.
VX_TEST_MAIN(TestBoardMediaWidget)
#include "tst_boardmediawidget.moc"
