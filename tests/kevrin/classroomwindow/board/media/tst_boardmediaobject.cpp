// Audio, video and player objects on a plain board: the signals their clicks, setters and engine
// notices give (the layer and the event handler act on them), auto-pause and replay pause,
// maximise and restore, and the video's icon: downloads, own snapshots, refused files, the cache.

#include "httpserver.h"
#include "objecttestsupport.h"
#include "testenvironment.h"

#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediawidget.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediawidget.h"
#include "kevrin/http/globalnetworkmanager.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <sys/stat.h>
#include <unistd.h>

using ObjectTest::Board;
using ObjectTest::kLocal;
using ObjectTest::kOther;
using VX::BoardAudioMediaObject;
using VX::BoardMediaObject;
using VX::BoardPlayerMediaObject;
using VX::BoardVideoMediaObject;
using VX::Test::LogCapture;

namespace {

// Every signal an object gives, in order.
class SignalLog : public QObject {
public:
    // The log itself is the context object of the connections, so they end with it and no lambda
    // can write to a destroyed list. Object and log live on the same thread, so each name is
    // appended while the signal is being given and the list keeps the true order.
    explicit SignalLog(BoardMediaObject* object)
    {
        connect(object, &BoardMediaObject::played, this, [this] { names << "played"; });
        connect(object, &BoardMediaObject::paused, this, [this] { names << "paused"; });
        connect(object, &BoardMediaObject::seeked, this, [this] { names << "seeked"; });
        connect(object, &BoardMediaObject::changed, this, [this] { names << "changed"; });
        connect(object, &VX::BoardStandardObject::modified, this, [this] { names << "modified"; });
    }
    // Public so that a test with several phases can clear it in between and compare each phase
    // alone.
    QStringList names;
};

// PNG keeps the colours exactly, so tests can compare pixels without a tolerance. The same colour
// and size give the same bytes again, which lets the upload test compare a copied file with a
// fresh encoding.
QByteArray pngOf(const QColor& colour, const QSize& size = QSize(64, 36))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The colour in the middle of what the video card shows.
QColor shownColour(BoardVideoMediaObject* video)
{
    const QPixmap shown = video->videoWidget()->snapshotLabel()->pixmap(Qt::ReturnByValue);
    // With no picture the result is an invalid QColor. It equals no real colour, so a comparison
    // with an expected one simply comes out false.
    if (shown.isNull())
        return QColor();
    const QImage image = shown.toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QString tempDir() { return VX::UserConfig::GetInstance()->GetTempDir(); }

} // namespace

// QtTest runs each private slot as a test and repeats it for every row of the slot with the same
// name plus "_data". The tests build their own Board, so objects do not carry over. The HTTP
// server, the captured log, the user configuration and the files on disk are shared, which is why
// init() resets some of them and tests remove files they are about to create.
class TestBoardMediaObject : public QObject {
    Q_OBJECT

private:
    VX::Test::HttpServer m_server;

    // Builds an object directly on the multimedia layer, without going through the view's
    // addMediaObject(). The creator is what makes an object "own" (kLocal) or someone else's
    // (kOther), and much of the tested behaviour depends on it. Tests that put a second object on
    // the same board pass another id.
    template <typename T>
    static T* make(Board& board, quint32 creator, quint16 id = 300)
    {
        auto* object = new T(board.scene()->multimediaLayer());
        object->setObjectId(id);
        object->setCreatorId(creator);
        object->show();
        return object;
    }

    // Puts an object in a state without a signal reaching the log.
    static void prepare(BoardMediaObject* object, int position, bool playing)
    {
        // Blocks every signal of the object until this function returns, so other listeners miss
        // the setup as well as the log.
        const QSignalBlocker quiet(object);
        if (position == -1) {
            // Setting a position the object already has does nothing, so -1 is approached from 5.
            // That makes it a real change whatever position the new object began with.
            object->setPlayPosition(5);
            object->setPlayPosition(-1);
        } else {
            object->setPlayPosition(position);
        }
        object->setPlaying(playing);
    }

private slots:
    // Runs once before the tests. When a QVERIFY fails here, QtTest runs none of the test
    // functions, so they can rely on the server and the network thread being up.
    void initTestCase()
    {
        QVERIFY(ObjectTest::start("board-media-user"));
        QVERIFY(m_server.start());
        VX::Test::HttpScript red;
        red.headers = {"Content-Type: image/png"};
        red.body = pngOf(Qt::red);
        m_server.setReply("/icons/red.png", red);
        VX::Test::HttpScript missing;
        // Gives the icon test a download that reaches the server and still fails.
        missing.status = 404;
        m_server.setReply("/icons/missing.png", missing);
        VX::GlobalNetworkManager::instance()->startThread();
    }

    void cleanupTestCase()
    {
        // The network thread ends before the environment it was started in is taken down, the
        // reverse of the order in initTestCase().
        VX::GlobalNetworkManager::instance()->exitThread();
        ObjectTest::stop();
    }

    void init()
    {
        // Runs before every test and every data row. Tests compare the number of log messages with
        // exact values such as 1, so messages from an earlier row must not remain.
        LogCapture::clear();
        VX::UserConfig::GetInstance()->SetUid(kLocal);
    }

    // Each row gives a starting state, one action, and the exact signals and final state expected.
    // A start position of -1 means the media has finished. The action is a word, followed by a
    // number where the call takes one.
    void signalOrder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("startPosition");
        QTest::addColumn<bool>("startPlaying");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("signalNames");
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("playing");

        using L = QStringList;
        // Playing finished media first rewinds it to 0. That rewind is announced like any other
        // position change: "seeked" for someone else's object and "modified" for the creator's, as
        // in the rows of setters_data(). Only then do "played" and a further "seeked" follow.
        QTest::newRow("play from the end elsewhere") << "audio" << false << -1 << false << "play"
                                                     << L{"seeked", "played", "seeked"} << 0 << true;
        QTest::newRow("play from the end by the creator") << "audio" << true << -1 << false << "play"
                                                          << L{"modified", "played", "seeked"} << 0 << true;
        // Away from the end nothing is rewound, so the position stays 4 and "changed" takes the
        // place of the seek.
        QTest::newRow("play on the way") << "video" << true << 4 << false << "play" << L{"played", "changed"} << 4 << true;
        QTest::newRow("pause") << "audio" << true << 4 << true << "pause" << L{"paused", "changed"} << 4 << false;
        QTest::newRow("drag while playing") << "audio" << true << 4 << true << "drag 9" << L{"seeked"} << 9 << true;
        // A drag counts only during playback: the paused object keeps position 4 and gives no
        // signal, while the playing one above goes to 9.
        QTest::newRow("drag while paused") << "audio" << true << 4 << false << "drag 9" << L{} << 4 << false;
        QTest::newRow("stop while playing") << "video" << false << 4 << true << "stop" << L{"paused", "changed"} << 4 << false;
        // Stopping something that is not playing still gives "changed", but no "paused", because
        // the playing flag did not turn over.
        QTest::newRow("stop while stopped") << "audio" << false << 4 << false << "stop" << L{"changed"} << 4 << false;
        // Progress from the engine is stored on every side, but only the creator's object gives
        // "modified" for it. The next row reaches the same position 6 in silence.
        QTest::newRow("engine position, creator") << "audio" << true << 4 << true << "position 6" << L{"modified"} << 6 << true;
        QTest::newRow("engine position, elsewhere") << "audio" << false << 4 << true << "position 6" << L{} << 6 << true;
        // Reaching the end gives "modified" for someone else's object too, unlike ordinary
        // progress. The position becomes -1, the value from which the next play starts over.
        QTest::newRow("audio ends") << "audio" << false << 4 << true << "end" << L{"modified"} << -1 << false;
        // A video stays playing behind its player.
        QTest::newRow("video ends") << "video" << true << 4 << true << "end" << L{"modified"} << -1 << true;
        QTest::newRow("player ends") << "player" << true << 4 << true << "end" << L{"modified"} << -1 << false;
    }

    void signalOrder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, own);
        QFETCH(int, startPosition);
        QFETCH(bool, startPlaying);
        QFETCH(QString, action);
        QFETCH(QStringList, signalNames);
        QFETCH(int, position);
        QFETCH(bool, playing);

        Board board;
        QVERIFY(board.ready());
        const quint32 creator = own ? kLocal : kOther;
        BoardMediaObject* object = nullptr;
        if (kind == "audio")
            object = make<BoardAudioMediaObject>(board, creator);
        else if (kind == "video")
            object = make<BoardVideoMediaObject>(board, creator);
        else
            object = make<BoardPlayerMediaObject>(board, creator);
        // The log is attached after this call, so it holds nothing but the signals of the action
        // itself.
        prepare(object, startPosition, startPlaying);
        SignalLog log(object);

        // "drag 9" splits into "drag" and "9", while "play" gives a single word. The second word
        // may therefore be read only in the branches whose rows carry a number.
        const QStringList words = action.split(' ');
        if (words[0] == "play")
            object->onPlayButtonClicked();
        else if (words[0] == "pause")
            object->onPauseButtonClicked();
        else if (words[0] == "drag")
            object->onProgressSliderDragged(words[1].toInt());
        else if (words[0] == "stop")
            object->stopPlaying();
        else if (words[0] == "position")
            object->onEnginePositionChanged(words[1].toInt());
        else if (words[0] == "end")
            object->onEngineFinished();
        // Comparing the whole list checks the order and also that no further signal was given.
        QCOMPARE(log.names, signalNames);
        QCOMPARE(object->playPosition(), position);
        QCOMPARE(object->isPlaying(), playing);
    }

    void playButtonOfTheCardDrivesTheObject()
    {
        Board board;
        QVERIFY(board.ready());
        auto* video = make<BoardVideoMediaObject>(board, kLocal);
        SignalLog log(video);
        // The button is looked up by its object name, so renaming it in the card's widget makes
        // this test fail at the next check.
        auto* button = video->videoWidget()->widget()->findChild<QPushButton*>(QStringLiteral("VideoPlayButton"));
        QVERIFY(button);
        // Clicks the real button instead of calling onPlayButtonClicked(), which tests the
        // connection between card and object. The signals must match the "play on the way" row.
        button->click();
        QCOMPARE(log.names, (QStringList{"played", "changed"}));
        // The card hides behind the player that shows the video.
        QVERIFY(!video->isVisible());
    }

    // Every row starts from position 4 while playing. Values below -1 are ignored and -1 marks the
    // end. A real move such as 4 to 7 gives "modified" on the creator's object and "seeked" on
    // someone else's, so the two sides react to the same setter differently.
    void setters_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("signalNames");
        QTest::addColumn<int>("position");
        using L = QStringList;
        QTest::newRow("-2 leaves it") << false << -2 << L{} << 4;
        QTest::newRow("-1 finishes") << false << -1 << L{} << -1;
        QTest::newRow("same") << true << 4 << L{} << 4;
        QTest::newRow("creator moves") << true << 7 << L{"modified"} << 7;
        QTest::newRow("elsewhere seeks") << false << 7 << L{"seeked"} << 7;
    }

    void setters()
    {
        QFETCH(bool, own);
        QFETCH(int, value);
        QFETCH(QStringList, signalNames);
        QFETCH(int, position);
        Board board;
        QVERIFY(board.ready());
        auto* audio = make<BoardAudioMediaObject>(board, own ? kLocal : kOther);
        // Position 4 is what the "same" row sets again and what the -2 row expects to find
        // unchanged.
        prepare(audio, 4, true);
        SignalLog log(audio);
        audio->setPlayPosition(value);
        QCOMPARE(log.names, signalNames);
        QCOMPARE(audio->playPosition(), position);
        // The playing flag is never touched by a position.
        QVERIFY(audio->isPlaying());
    }

    void durationLoopPlayingAndName()
    {
        Board board;
        QVERIFY(board.ready());
        auto* audio = make<BoardAudioMediaObject>(board, kOther);
        SignalLog log(audio);
        audio->setDuration(12);
        // A negative duration is ignored and the earlier 12 stays.
        audio->setDuration(-5);
        QCOMPARE(audio->duration(), 12);
        audio->setLoop(true);
        QVERIFY(audio->isLoop());
        audio->setPlaying(true);
        // Repeats the current state on purpose: a setter that gave its signal without checking for
        // a change would add a second "played" to the list below.
        audio->setPlaying(true);
        audio->setPlaying(false);
        // Exactly two entries also shows that the duration and loop setters gave none of the
        // logged signals.
        QCOMPARE(log.names, (QStringList{"played", "paused"}));
        audio->setName(QStringLiteral("<b>Lesson</b>"));
        QCOMPARE(audio->name(), QStringLiteral("<b>Lesson</b>"));
        auto* label = audio->widget()->widget()->findChild<QLabel*>(QStringLiteral("AudioNameLabel"));
        QVERIFY(label);
        // With plain text the label shows the tags of the name as typed characters. Automatic
        // detection would render them as bold text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // An accepted address needs a web scheme, in capitals or not, and a host. The last row has the
    // right scheme and fails for its missing host alone.
    void mediaPathsAreWebAddressesOnly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("taken");
        QTest::newRow("https") << "https://cdn.example/a.mp4" << true;
        QTest::newRow("HTTP") << "HTTP://cdn.example/a.mp3" << true;
        QTest::newRow("local file") << "/etc/passwd" << false;
        QTest::newRow("file URL") << "file:///dev/zero" << false;
        QTest::newRow("device") << "/dev/video0" << false;
        QTest::newRow("ftp") << "ftp://cdn.example/a.mp4" << false;
        QTest::newRow("no host") << "http:///a.mp4" << false;
    }

    void mediaPathsAreWebAddressesOnly()
    {
        QFETCH(QString, path);
        QFETCH(bool, taken);
        Board board;
        QVERIFY(board.ready());
        auto* audio = make<BoardAudioMediaObject>(board, kLocal);
        // An accepted path is set first, so that a refusal can be told apart from clearing: the
        // refused value must leave this one in place.
        audio->setPath(QStringLiteral("https://cdn.example/before.mp3"));
        audio->setPath(path);
        QCOMPARE(audio->getPath(), taken ? path : QStringLiteral("https://cdn.example/before.mp3"));
        // Counted before addMediaObject() gets the same path, so the one message belongs to
        // setPath().
        QCOMPARE(LogCapture::count(QStringLiteral("refused media path")), taken ? 0 : 1);

        // A member's own action is refused alike: nothing is placed.
        const int before = board.scene()->multimediaLayer()->childItems().size();
        QCOMPARE(board.view().addMediaObject(2, path, QStringLiteral("v.mp4")), taken);
        Board::settle();
        // The layer already holds the audio object made above, so only the difference from the
        // earlier count is compared.
        QCOMPARE(board.scene()->multimediaLayer()->childItems().size(), before + (taken ? 1 : 0));
    }

    void placedMediaIsCentredSelectedAndAnnounced()
    {
        Board board;
        QVERIFY(board.ready());
        QList<VX::BoardStandardObject*> added;
        // Collects the announced objects themselves, because the test needs the placed object and
        // addMediaObject() returns only whether it worked.
        connect(board.scene(), &VX::BoardScene::elementAdded, this, [&added](VX::BoardStandardObject* o) { added << o; });
        QVERIFY(board.view().addMediaObject(1, QStringLiteral("https://cdn.example/song.mp3"), QStringLiteral("Song")));
        // 3 is a kind that is not accepted. The call returns false and announces nothing, so the
        // list still has one entry although two calls were made.
        QVERIFY(!board.view().addMediaObject(3, QStringLiteral("https://cdn.example/x.mp3"), QStringLiteral("x")));
        QCOMPARE(added.size(), 1);
        auto* audio = qobject_cast<BoardAudioMediaObject*>(added.first());
        QVERIFY(audio);
        QCOMPARE(audio->parentItem(), board.scene()->multimediaLayer());
        QCOMPARE(audio->creatorId(), kLocal);
        QVERIFY(audio->getObjectId() != 0);
        QCOMPARE(audio->name(), QStringLiteral("Song"));
        QVERIFY(audio->isVisible() && audio->isSelected());
        // 522 x 104 in the middle of 1920 x 1080.
        QCOMPARE(audio->pos(), QPointF((1920 - 522) / 2.0, (1080 - 104) / 2.0));
    }

    // Leaving the viewport pauses only an object that is both the user's own and playing, and
    // entering it again resumes only what was paused that way. The other rows expect silence in
    // both directions.
    void autoPause_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QStringList>("onLeave");
        QTest::addColumn<QStringList>("onEnter");
        using L = QStringList;
        QTest::newRow("creator, playing") << true << true << L{"paused", "changed"} << L{"played", "changed"};
        QTest::newRow("creator, paused") << true << false << L{} << L{};
        QTest::newRow("elsewhere, playing") << false << true << L{} << L{};
    }

    void autoPause()
    {
        QFETCH(bool, own);
        QFETCH(bool, playing);
        QFETCH(QStringList, onLeave);
        QFETCH(QStringList, onEnter);
        Board board;
        QVERIFY(board.ready());
        auto* audio = make<BoardAudioMediaObject>(board, own ? kLocal : kOther);
        prepare(audio, 3, playing);
        SignalLog log(audio);
        audio->leaveViewport();
        QCOMPARE(log.names, onLeave);
        // Someone else's object plays on outside the viewport. For the creator's playing object
        // this is true && !true, so it must have stopped.
        QCOMPARE(audio->isPlaying(), playing && !own);
        QCOMPARE(audio->isAutoPaused(), own && playing);
        // Empties the log so that the signals of entering are compared without those of leaving.
        log.names.clear();
        audio->enterViewport();
        QCOMPARE(log.names, onEnter);
        // After the round trip every row is back in the playing state it started with, and a
        // paused object must not have been started.
        QCOMPARE(audio->isPlaying(), playing);
        QVERIFY(!audio->isAutoPaused());
    }

    // A replay pause remembers for each object whether it was playing. Resuming starts only those,
    // so the stopped object stays silent and stopped through both calls.
    void replayPause()
    {
        Board board;
        QVERIFY(board.ready());
        auto* playing = make<BoardAudioMediaObject>(board, kOther, 301);
        auto* stopped = make<BoardAudioMediaObject>(board, kOther, 302);
        prepare(playing, 2, true);
        SignalLog playingLog(playing);
        SignalLog stoppedLog(stopped);
        for (BoardMediaObject* object : {static_cast<BoardMediaObject*>(playing), static_cast<BoardMediaObject*>(stopped)})
            object->setReplayPaused(true);
        QCOMPARE(playingLog.names, (QStringList{"paused", "changed"}));
        QVERIFY(!playing->isPlaying());
        for (BoardMediaObject* object : {static_cast<BoardMediaObject*>(playing), static_cast<BoardMediaObject*>(stopped)})
            object->setReplayPaused(false);
        // Resuming adds "played" alone, without the "changed" that accompanies a click on the play
        // button.
        QCOMPARE(playingLog.names, (QStringList{"paused", "changed", "played"}));
        QVERIFY(playing->isPlaying());
        QVERIFY(stoppedLog.names.isEmpty());
        QVERIFY(!stopped->isPlaying());
        // A second resume has nothing saved to resume.
        playing->setReplayPaused(false);
        // The saved state is used up by the first resume. If it were kept, this call could start
        // media that had been stopped in the meantime.
        QCOMPARE(playingLog.names.size(), 3);
    }

    void maximiseAndRestore()
    {
        Board board;
        QVERIFY(board.ready());
        auto* player = make<BoardPlayerMediaObject>(board, kLocal);
        player->resetSize();
        QCOMPARE(player->size(), QSizeF(1632, 918));
        // The default size is 85 percent of the 1920 x 1080 board in both directions, which puts
        // the centred corner at (144, 81).
        QCOMPARE(player->pos(), QPointF((1920 - 1632) / 2.0, (1080 - 918) / 2.0));
        // Moves the player off its default place. Otherwise going back to the saved position could
        // not be told from centring it anew.
        player->setPos(40, 30);
        SignalLog log(player);
        log.names.clear();

        player->onEnterMaxButtonClicked();
        QVERIFY(player->isMaximized());
        QCOMPARE(player->size(), QSizeF(1920, 1080));
        QCOMPARE(player->pos(), QPointF(0, 0));
        QVERIFY(!(player->flags() & QGraphicsItem::ItemIsMovable));
        // The selection frame is hidden through its opacity, and the player cannot be moved while
        // it fills the board. Both have to be undone on leaving.
        QCOMPARE(player->boundingBox()->opacity(), 0.0);
        // The geometry from before maximising is kept here, and the leave button takes size and
        // position from it.
        QCOMPARE(player->normalGeometry(), QRectF(40, 30, 1632, 918));
        QCOMPARE(log.names.count("modified"), 2); // moved by the centring, then maximised
        // Once more changes nothing.
        player->onEnterMaxButtonClicked();
        // A second click must not save again: the stored rectangle would become the full board,
        // and leaving would have nothing smaller to return to.
        QCOMPARE(player->normalGeometry(), QRectF(40, 30, 1632, 918));

        player->onLeaveMaxButtonClicked();
        QVERIFY(!player->isMaximized());
        QCOMPARE(player->size(), QSizeF(1632, 918));
        QCOMPARE(player->pos(), QPointF(40, 30));
        QVERIFY(player->flags() & QGraphicsItem::ItemIsMovable);
        QCOMPARE(player->boundingBox()->opacity(), 1.0);
        // The saved rectangle is cleared once used. The steps below depend on that, since a
        // leftover one would be restored in place of the default.
        QVERIFY(player->normalGeometry().isNull());

        // Maximised by a record: leaving it without a saved geometry gives the default, centred.
        player->setSize(QSizeF(800, 450), true);
        // Setting the flag alone neither resizes the player nor saves a geometry, so the size
        // stays 800 x 450 until the leave button is used.
        player->setMaximized(true);
        QCOMPARE(player->size(), QSizeF(800, 450));
        player->onLeaveMaxButtonClicked();
        QCOMPARE(player->size(), QSizeF(1632, 918));
        QCOMPARE(player->pos(), QPointF((1920 - 1632) / 2.0, (1080 - 918) / 2.0));
    }

    // A teacher may operate every player, a student only their own. The same answer decides which
    // of two sets of controls is built.
    void playerControlsFollowWhoMayOperate_data()
    {
        QTest::addColumn<uint>("identity");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("operable");
        QTest::newRow("teacher, own") << uint(OrvixSdk::IDENTITY_TEACHER) << true << true;
        QTest::newRow("teacher, a student's") << uint(OrvixSdk::IDENTITY_TEACHER) << false << true;
        QTest::newRow("student, own") << uint(OrvixSdk::IDENTITY_STUDENT) << true << true;
        QTest::newRow("student, another's") << uint(OrvixSdk::IDENTITY_STUDENT) << false << false;
    }

    void playerControlsFollowWhoMayOperate()
    {
        QFETCH(uint, identity);
        QFETCH(bool, own);
        QFETCH(bool, operable);
        Board board(identity);
        QVERIFY(board.ready());
        auto* player = make<BoardPlayerMediaObject>(board, own ? kLocal : kOther);
        QCOMPARE(player->isEditable(), operable);
        // Full controls show on hover only; viewer controls always.
        QCOMPARE(player->controls()->timeSlider() != nullptr, operable);
        QCOMPARE(player->controls()->finishFrame() != nullptr, !operable);
        QCOMPARE(player->controls()->isVisible(), !operable);
    }

    // Rebuilt controls replace the old frame: it is deleted with its controls, never left
    // behind as a window of its own, and nothing points into it.
    void rebuiltPlayerControlsDropTheOldFrame()
    {
        Board board(OrvixSdk::IDENTITY_STUDENT);
        QVERIFY(board.ready());
        auto* player = make<BoardPlayerMediaObject>(board, kLocal);
        VX::BoardPlayerMediaWidget* controls = player->controls();
        // QPointer turns null when its widget is deleted, so the checks below see the deletion
        // itself. No event loop runs in between, so the old frame must be gone by the time
        // setCreatorId() returns.
        QPointer<QWidget> operable = controls->widget();
        QPointer<QSlider> slider = controls->timeSlider();
        QVERIFY(operable && slider);

        // For a student, a change of creator takes away the right to operate, and that makes the
        // player rebuild its controls as the viewer's set.
        player->setCreatorId(kOther);
        QVERIFY(!operable);
        QVERIFY(!slider);
        QVERIFY(!controls->timeSlider());
        QPointer<QWidget> viewer = controls->widget();
        QVERIFY(viewer && viewer->findChild<QFrame*>(QStringLiteral("PlayerFinishFrame")));
        // The viewer's controls hold nothing of the operable ones.
        controls->setDuration(30);
        // These setters are called while no slider exists, so they must cope with its absence and
        // not keep using the deleted one.
        controls->setPosition(12);
        controls->setFinished(true);
        // isVisibleTo() asks about visibility relative to the frame, so the result does not depend
        // on whether the frame itself is on screen.
        QVERIFY(controls->finishFrame()->isVisibleTo(viewer));

        player->setCreatorId(kLocal);
        QVERIFY(!viewer);
        QVERIFY(controls->timeSlider());
        QVERIFY(!controls->finishFrame());
        // The frame drawn inside the scene still counts as a top-level widget, so one is expected.
        // An old frame left behind by either of the two rebuilds would raise the number.
        int frames = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            frames += top->objectName() == QLatin1String("PlayerFrame") ? 1 : 0;
        QCOMPARE(frames, 1);
    }

    // With true, setSize() takes the size as it is; with false it converts from canvas units.
    // Feeding the output of sizeInCanvasUnits() to a second player must therefore give 960 x 540
    // again.
    void sizeInCanvasUnitsRoundTrips()
    {
        Board board;
        QVERIFY(board.ready());
        auto* player = make<BoardPlayerMediaObject>(board, kLocal);
        player->setSize(QSizeF(960, 540), true);
        const QSizeF canvas = player->sizeInCanvasUnits();
        QVERIFY(!canvas.isEmpty());
        auto* copy = make<BoardPlayerMediaObject>(board, kOther, 301);
        copy->setSize(canvas, false);
        QCOMPARE(copy->size(), QSizeF(960, 540));
    }

    void closingThePlayerRemovesIt()
    {
        Board board;
        QVERIFY(board.ready());
        auto* player = make<BoardPlayerMediaObject>(board, kLocal);
        // The spies are attached before the close, as the signals are given during the call and
        // counted without running the event loop.
        QSignalSpy removed(board.scene(), &VX::BoardScene::elementRemoved);
        QSignalSpy destroyed(player, &VX::BoardObject::destroyed);
        player->onCloseButtonClicked();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(destroyed.count(), 1);
        QVERIFY(!player->scene());
    }

    void iconCachePath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("tail");
        // The tail starts at the last dot of the file name. The query is left out and the case
        // kept, so "a.b.PNG?x=1" gives ".PNG".
        QTest::newRow("png") << "https://cdn.example/shots/a.b.PNG?x=1" << ".PNG";
        // Without a dot the whole last segment is appended to the digest.
        QTest::newRow("no dot") << "https://cdn.example/shots/snapshot" << "snapshot";
        // %0A decodes to a line break, and a name with a control character gets no cache path at
        // all.
        QTest::newRow("control in name") << "https://cdn.example/x.p%0Ang" << "";
        QTest::newRow("not a URL") << "" << "";
    }

    void iconCachePath()
    {
        QFETCH(QString, url);
        QFETCH(QString, tail);
        const QString path = BoardVideoMediaObject::iconCachePath(url);
        if (tail.isEmpty()) {
            QVERIFY(path.isEmpty());
            return;
        }
        // The digest covers the complete address with its query, so two addresses that differ only
        // there get separate files. For the first row the name is 32 hex digits plus ".PNG", 36
        // characters in all.
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
        QCOMPARE(path, QDir(VX::UserConfig::GetInstance()->GetCoursewareDir()).filePath(digest + tail));
    }

    void iconDownloadsIntoTheCache()
    {
        Board board;
        QVERIFY(board.ready());
        auto* video = make<BoardVideoMediaObject>(board, kOther);
        // Capitals are a URL too.
        const QString url = m_server.url("/icons/red.png").replace(QLatin1String("http://"), QLatin1String("HTTP://"));
        const QString cached = BoardVideoMediaObject::iconCachePath(url);
        // A file left by an earlier run would be shown from the cache and the download would not
        // be tested.
        QFile::remove(cached);
        video->setIcon(url);
        // The address is stored at once, before the picture has arrived.
        QCOMPARE(video->getIcon(), url);
        // The download needs the event loop, so this keeps processing events until the colour
        // appears or 10 seconds pass.
        QTRY_COMPARE_WITH_TIMEOUT(shownColour(video), QColor(Qt::red), 10000);
        QVERIFY(QFileInfo::exists(cached));

        // A failed download keeps the picture shown.
        const int requests = m_server.requestCount();
        video->setIcon(m_server.url("/icons/missing.png"));
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount() > requests, 10000);
        // Waiting for the request alone is not enough, since the reply may still be on its way.
        // Once the failure is logged, the unchanged picture checked next means something.
        QTRY_VERIFY_WITH_TIMEOUT(LogCapture::count(QStringLiteral("icon not downloaded")) == 1, 10000);
        QCOMPARE(shownColour(video), QColor(Qt::red));

        // A cached icon is shown with no request.
        auto* again = make<BoardVideoMediaObject>(board, kOther, 301);
        const int before = m_server.requestCount();
        again->setIcon(url);
        // Compared without waiting: a cached picture has to be in place when setIcon() returns.
        QCOMPARE(shownColour(again), QColor(Qt::red));
        QCOMPARE(m_server.requestCount(), before);
    }

    // A local icon is taken only as a regular file, with the snapshot name, in the temporary
    // folder. The refused local rows each break one of these conditions and keep the others, so
    // each shows that its condition is checked.
    void iconFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("taken");
        QTest::newRow("own snapshot") << "snapshot" << true;
        QTest::newRow("other name in temp") << "othername" << false;
        QTest::newRow("outside temp") << "outside" << false;
        QTest::newRow("pipe") << "fifo" << false;
        QTest::newRow("link") << "link" << false;
        QTest::newRow("ftp") << "ftp" << false;
    }

    void iconFiles()
    {
        QFETCH(QString, kind);
        QFETCH(bool, taken);
        const QString temp = tempDir();
        QVERIFY(QDir().mkpath(temp));
        QTemporaryDir elsewhere;
        const QByteArray blue = pngOf(Qt::blue);
        // The file object closes when the lambda returns, so the bytes are on disk before
        // setIcon() reads them. A short write counts as a failure.
        auto write = [&blue](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(blue) == blue.size();
        };
        QString icon;
        if (kind == "snapshot") {
            icon = QDir(temp).filePath("VideoSnapshot_20260101120000.png");
            QVERIFY(write(icon));
        } else if (kind == "othername") {
            icon = QDir(temp).filePath("secret.png");
            QVERIFY(write(icon));
        } else if (kind == "outside") {
            icon = elsewhere.filePath("VideoSnapshot_20260101120000.png");
            QVERIFY(write(icon));
        } else if (kind == "fifo") {
            icon = QDir(temp).filePath("VideoSnapshot_fifo.png");
            // mkfifo() fails when the name already exists, for example after an interrupted run.
            QFile::remove(icon);
            // An ordinary open of a pipe for reading blocks until a writer appears. The refusal
            // has to come before that, or the test would hang here.
            QCOMPARE(::mkfifo(QFile::encodeName(icon).constData(), 0600), 0);
        } else if (kind == "link") {
            // The target is a valid PNG, so following the link would show blue. The refusal must
            // come from the link itself and not from an unreadable picture.
            const QString target = elsewhere.filePath("real.png");
            QVERIFY(write(target));
            icon = QDir(temp).filePath("VideoSnapshot_link.png");
            QFile::remove(icon);
            QVERIFY(QFile::link(target, icon));
        } else {
            icon = QStringLiteral("ftp://cdn.example/a.png");
        }
        Board board;
        QVERIFY(board.ready());
        auto* video = make<BoardVideoMediaObject>(board, kLocal);
        QSignalSpy snapshotted(video, &BoardVideoMediaObject::snapshotted);
        video->setIcon(icon);
        QCOMPARE(snapshotted.count(), taken ? 1 : 0);
        QCOMPARE(video->snapshotPath(), taken ? icon : QString());
        QCOMPARE(shownColour(video) == QColor(Qt::blue), taken);
        // Checked before the second setIcon(), so exactly one message is expected from the one
        // refused call.
        QCOMPARE(LogCapture::count(QStringLiteral("refused icon")), taken ? 0 : 1);
        // The same file again is no new snapshot.
        video->setIcon(icon);
        QCOMPARE(snapshotted.count(), taken ? 1 : 0);
        // Clears the entry from the shared temporary folder. For the link this removes the link
        // and not its target, which goes with its own folder.
        QFile::remove(icon);
    }

    void uploadCopiesTheSnapshotIntoTheCache()
    {
        Board board;
        QVERIFY(board.ready());
        auto* video = make<BoardVideoMediaObject>(board, kLocal);
        const QString snapshot = QDir(tempDir()).filePath("VideoSnapshot_20260101120001.png");
        {
            // The inner block closes the file before setIcon() reads it; otherwise part of the
            // data could still be in the buffer.
            QFile file(snapshot);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pngOf(Qt::green));
        }
        video->setIcon(snapshot);
        const QString url = QStringLiteral("https://cdn.example/up/shot.png");
        const QString cached = BoardVideoMediaObject::iconCachePath(url);
        QFile::remove(cached);
        // Attached only now, so that signals from setting the local snapshot do not count towards
        // the upload.
        SignalLog log(video);
        video->uploadSucceeded(url);
        // A finished upload replaces the local path with the web address, and this single
        // "modified" is what announces it.
        QCOMPARE(log.names, QStringList{"modified"});
        QCOMPARE(video->getIcon(), url);
        QFile copy(cached);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The cache must hold the snapshot byte for byte, not a picture encoded again from the
        // screen.
        QCOMPARE(copy.readAll(), pngOf(Qt::green));
        // The copy is written under a ".part" name first, and nothing of that name may remain
        // after success.
        QVERIFY(!QFileInfo::exists(cached + ".part"));
        // The record's icon needs no download afterwards.
        auto* elsewhere = make<BoardVideoMediaObject>(board, kOther, 301);
        const int requests = m_server.requestCount();
        elsewhere->setIcon(url);
        // The second object never saw the snapshot and there is no wait here, so its picture has
        // to come from the cache file just written.
        QCOMPARE(shownColour(elsewhere), QColor(Qt::green));
        QCOMPARE(m_server.requestCount(), requests);
    }

    void uploadWithAFailedCopyStillAnnouncesTheIcon()
    {
        Board board;
        QVERIFY(board.ready());
        auto* video = make<BoardVideoMediaObject>(board, kLocal);
        const QString snapshot = QDir(tempDir()).filePath("VideoSnapshot_20260101120002.png");
        {
            QFile file(snapshot);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(pngOf(Qt::green));
        }
        video->setIcon(snapshot);
        const QString url = QStringLiteral("https://cdn.example/up/blocked.png");
        const QString cached = BoardVideoMediaObject::iconCachePath(url);
        // A folder in the way: the copy cannot take the cache name.
        QVERIFY(QDir().mkpath(cached));
        SignalLog log(video);
        video->uploadSucceeded(url);
        // The cache only saves a later download, so a failed copy is logged and the upload is
        // still announced exactly as in the successful case.
        QCOMPARE(log.names, QStringList{"modified"});
        QCOMPARE(video->getIcon(), url);
        QCOMPARE(LogCapture::count(QStringLiteral("snapshot not copied")), 1);
        QVERIFY(QFileInfo(cached).isDir());
        // The temporary copy is removed on failure too, and the folder that was in the way stays
        // untouched.
        QVERIFY(!QFileInfo::exists(cached + ".part"));
        // Takes the folder out of the cache directory again, since it would block this cache name
        // for later use.
        QDir(cached).removeRecursively();

        // An address that is not a web address is no icon.
        video->uploadSucceeded(QStringLiteral("file:///etc/passwd"));
        QCOMPARE(video->getIcon(), url);
        // The refused address gives no signal: the one entry is still the "modified" from the
        // accepted upload.
        QCOMPARE(log.names.size(), 1);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code is included below,
// where the class is already complete.
VX_TEST_MAIN(TestBoardMediaObject)
#include "tst_boardmediaobject.moc"
