// The multimedia layer of a real board with real engines playing media served on the loopback
// server: one engine plays at a time, the player object of a video comes and goes, paused engines
// are reused, the board's activation, suspension and replay pause, one binding per player, the
// first-frame snapshot of a member's own video, and media records carried through the in-process
// room from one member's board to another's.

#include "mediatestsupport.h"
#include "objecttestsupport.h"
#include "testenvironment.h"

#include "base/locale.h"
#include "kevrin/classroomwindow/board/handler/boardeventhandler.h"
#include "kevrin/classroomwindow/board/new/boardmultimedialayer.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayercapture.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerengine.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediaobject.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayermediawidget.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerrenderer.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideomediaobject.h"
#include "kevrin/http/globalnetworkmanager.h"
#include "kevrin/room/synctypeconvert.h"
#include "kevrin/settings/globalconfig.h"

#include <QDir>
#include <QImageReader>
#include <QLabel>

#include <memory>

using ObjectTest::Board;
using ObjectTest::kLocal;
using ObjectTest::kOther;
using VX::BoardAudioMediaObject;
using VX::BoardMediaObject;
using VX::BoardMultimediaLayer;
using VX::BoardPlayerEngine;
using VX::BoardPlayerMediaObject;
using VX::BoardVideoMediaObject;
using VX::Test::LogCapture;

namespace {

// Seconds of a video that outlasts the two waits of up to 15 s (scaled) on it before another
// medium starts over it.
constexpr int kLastingSeconds = 2 * 15 * VX::Test::timeFactor + 10;

class SignalLog : public QObject {
public:
    explicit SignalLog(BoardMediaObject* object)
    {
        connect(object, &BoardMediaObject::played, this, [this] { names << "played"; });
        connect(object, &BoardMediaObject::paused, this, [this] { names << "paused"; });
        connect(object, &BoardMediaObject::changed, this, [this] { names << "changed"; });
    }
    QStringList names;
};

BoardMultimediaLayer* layerOf(Board& board) { return qobject_cast<BoardMultimediaLayer*>(board.scene()->multimediaLayer()); }

bool playing(const BoardPlayerEngine* engine) { return engine && engine->isActuallyPlaying(); }
bool pausedEngine(const BoardPlayerEngine* engine) { return engine && engine->isPlaying() && !engine->isActuallyPlaying(); }

} // namespace

class TestBoardMultimediaLayer : public QObject {
    Q_OBJECT

private:
    ServedMedia m_media;
    QTemporaryDir m_work;

    // Placed by the local member through the view, as the canvas places an opened file.
    template <typename T>
    T* place(Board& board, int type, const QString& urlPath)
    {
        T* made = nullptr;
        const auto connection = connect(board.scene(), &VX::BoardScene::elementAdded, this,
                                        [&made](VX::BoardStandardObject* object) { made = qobject_cast<T*>(object); });
        board.view().addMediaObject(type, m_media.url(urlPath), urlPath.mid(1));
        disconnect(connection);
        // The layer takes new items in on the next turn of the loop.
        QCoreApplication::processEvents();
        return made;
    }

    // Another member's object, as a received record makes it.
    template <typename T>
    T* received(Board& board, quint16 id, const QString& urlPath)
    {
        auto* object = new T(board.scene()->multimediaLayer());
        object->setObjectId(id);
        object->setCreatorId(kOther);
        object->setPath(m_media.url(urlPath));
        object->show();
        return object;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ObjectTest::start("board-layer-user"));
        QVERIFY(m_work.isValid());
        QVERIFY(m_media.make());
        // A clip that outlasts every wait before another medium starts over it: it still plays
        // then, however slow the machine, where the 4 s one may have ended and left its player
        // nothing to pause.
        MediaFixture::ClipSpec lasting;
        lasting.size = QSize(160, 90);
        lasting.withAudio = false;
        // Half a second over, as the player shows whole seconds cut down.
        lasting.seconds = kLastingSeconds + 0.5;
        QString error;
        QVERIFY2(MediaFixture::writeClip(m_media.path("lasting.mp4"), lasting, &error), qPrintable(error));
        m_media.serve("/lasting.mp4", "lasting.mp4", "video/mp4");
        VX::GlobalConfig::GetInstance()->SetMediaCacheDir(m_work.filePath("mediacache"));
        VX::GlobalNetworkManager::instance()->startThread();
        QFile css(QStringLiteral(":/skin.css"));
        QVERIFY(css.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    }

    void cleanupTestCase()
    {
        VX::GlobalNetworkManager::instance()->exitThread();
        ObjectTest::stop();
    }

    void init()
    {
        LogCapture::clear();
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        VX::BoardEventHandler::setMediaSyncEnabled(false);
    }

    void audioWhileThePlayerShowsAVideo()
    {
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board.ready());
        BoardMultimediaLayer* layer = layerOf(board);
        QVERIFY(layer);
        auto* video = place<BoardVideoMediaObject>(board, 2, "/lasting.mp4");
        QVERIFY(video);
        video->onPlayButtonClicked();
        QPointer<BoardPlayerMediaObject> player = layer->playerObject();
        QVERIFY(player);
        QCOMPARE(player->mediaId(), video->getObjectId());
        QCOMPARE(player->getPath(), video->getPath());
        QCOMPARE(player->size(), QSizeF(1632, 918));
        BoardPlayerEngine* videoEngine = layer->engine(video->getObjectId());
        QVERIFY(videoEngine);
        QCOMPARE(layer->currentEngine(), videoEngine);
        QTRY_VERIFY_WITH_TIMEOUT(playing(videoEngine), 15000);
        // The player shows the video's time.
        QTRY_COMPARE_WITH_TIMEOUT(player->duration(), kLastingSeconds, 15000);
        QVERIFY(!video->isVisible());
        QVERIFY(player->isPlaying());

        auto* audio = place<BoardAudioMediaObject>(board, 1, "/tone.wav");
        QVERIFY(audio);
        SignalLog videoLog(video);
        SignalLog playerLog(player);
        audio->onPlayButtonClicked();
        QCOMPARE(videoLog.names.mid(0, 2), (QStringList{"paused", "changed"}));
        QCOMPARE(videoLog.names.count("paused"), 1);
        QCOMPARE(playerLog.names, (QStringList{"paused", "changed"}));
        QVERIFY(!video->isPlaying());
        QVERIFY(video->isVisible());
        // The player went, and the video's engine with it.
        QVERIFY(!layer->playerObject());
        QVERIFY(!player->scene());
        QVERIFY(!layer->engine(video->getObjectId()));
        BoardPlayerEngine* audioEngine = layer->engine(audio->getObjectId());
        QCOMPARE(layer->currentEngine(), audioEngine);
        QTRY_VERIFY_WITH_TIMEOUT(playing(audioEngine), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(audio->duration(), 2, 15000);
        Board::settle();
        QVERIFY(!player);
    }

    // The player window takes an object id like everything placed on a board: without one
    // left, the video plays without it and no object of id 0 appears.
    void playerNeedsAGrantedId()
    {
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board.ready());
        BoardMultimediaLayer* layer = layerOf(board);
        auto* video = place<BoardVideoMediaObject>(board, 2, "/long.mp4");
        QVERIFY(video);
        VX::BoardGlobalData::getInstance()->setIdRange(1100, 1100);
        video->onPlayButtonClicked();
        QVERIFY(!layer->playerObject());
        QVERIFY(!board.view().eventHandler()->object(0));
        QCOMPARE(LogCapture::count(QStringLiteral("player not made, no object id granted")), 1);
        BoardPlayerEngine* engine = layer->engine(video->getObjectId());
        QVERIFY(engine);
        QCOMPARE(layer->currentEngine(), engine);
    }

    void playingOnThePlayerKeepsIt()
    {
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board.ready());
        BoardMultimediaLayer* layer = layerOf(board);
        auto* video = place<BoardVideoMediaObject>(board, 2, "/clip.mp4");
        QVERIFY(video);
        video->onPlayButtonClicked();
        BoardPlayerMediaObject* player = layer->playerObject();
        QVERIFY(player);
        BoardPlayerEngine* engine = layer->currentEngine();
        // The player is taken in by the layer on the next turn and bound once more.
        QCoreApplication::processEvents();
        player->onPauseButtonClicked();
        QTRY_VERIFY(pausedEngine(engine) || !engine->isPlaying());
        player->onPlayButtonClicked();
        QCOMPARE(layer->playerObject(), player);
        QCOMPARE(layer->currentEngine(), engine);

        // Bound any number of times, the player hears each engine notice once: every position and
        // the end come to it as one modified each.
        QSignalSpy positions(engine, &BoardPlayerEngine::posChanged);
        QSignalSpy finished(engine, &BoardPlayerEngine::finished);
        QSignalSpy modified(player, &VX::BoardStandardObject::modified);
        QVERIFY(finished.wait(VX::Test::scaledTimeout(15000)));
        QCoreApplication::processEvents();
        QVERIFY(positions.count() > 0);
        QCOMPARE(modified.count(), positions.count() + finished.count());
        QCOMPARE(player->playPosition(), -1);
        QVERIFY(!player->isPlaying());
    }

    // A board closed while a video plays and another medium is paused: every engine's player is
    // gone before the surface it drew on, and the items going on the way do not reach the layer.
    void boardClosedWhilePlaying()
    {
        auto board = std::make_unique<Board>(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board->ready());
        BoardMultimediaLayer* layer = layerOf(*board);
        auto* audio = place<BoardAudioMediaObject>(*board, 1, "/tone.wav");
        QVERIFY(audio);
        audio->onPlayButtonClicked();
        QPointer<BoardPlayerEngine> audioEngine = layer->currentEngine();
        QTRY_VERIFY_WITH_TIMEOUT(playing(audioEngine), 15000);
        auto* video = place<BoardVideoMediaObject>(*board, 2, "/lasting.mp4");
        QVERIFY(video);
        video->onPlayButtonClicked();
        BoardPlayerMediaObject* player = layer->playerObject();
        QVERIFY(player);
        QPointer<BoardPlayerEngine> videoEngine = layer->currentEngine();
        QTRY_VERIFY_WITH_TIMEOUT(playing(videoEngine), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(pausedEngine(audioEngine), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!player->renderer()->graphicsItem()->image().isNull(), 15000);

        int surfacesGone = 0;
        int enginesThen = -1;
        connect(player->renderer()->surface(), &QObject::destroyed, this, [&] {
            ++surfacesGone;
            enginesThen = int(!videoEngine.isNull()) + int(!audioEngine.isNull());
        });
        board.reset();
        QCOMPARE(surfacesGone, 1);
        QCOMPARE(enginesThen, 0);
    }

    // Media the service cannot give shows the load failure on the object's controls, never the
    // end, and the shared position stays as it was.
    void loadFailureShowsOnTheControls_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("urlPath");
        QTest::newRow("video on its player") << 2 << "/gone.mp4";
        QTest::newRow("audio card") << 1 << "/gone.mp3";
    }

    void loadFailureShowsOnTheControls()
    {
        QFETCH(int, type);
        QFETCH(QString, urlPath);
        VX::Locale::GetInstance()->LoadFromFile(QStringLiteral(":/Locales/zh-CN.txt"));
        const QString failedText = VX::Locale::GetInstance()->GetStringFromID("IDS_LOAD_FAILED");
        QCOMPARE(failedText, QStringLiteral("加载失败"));
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board.ready());
        BoardMultimediaLayer* layer = layerOf(board);
        BoardMediaObject* media = nullptr;
        if (type == 2)
            media = place<BoardVideoMediaObject>(board, 2, urlPath);
        else
            media = place<BoardAudioMediaObject>(board, 1, urlPath);
        QVERIFY(media);
        media->onPlayButtonClicked();
        // The video plays on its player object; the audio on its card.
        BoardMediaObject* shown = type == 2 ? static_cast<BoardMediaObject*>(layer->playerObject()) : media;
        QVERIFY(shown);
        BoardPlayerEngine* engine = layer->currentEngine();
        QVERIFY(engine);
        QSignalSpy finished(engine, &BoardPlayerEngine::finished);
        QSignalSpy modified(shown, &VX::BoardStandardObject::modified);
        QTRY_VERIFY_WITH_TIMEOUT(shown->widget()->isLoadFailed(), 30000);
        QTest::qWait(300);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(modified.count(), 0);
        QVERIFY(shown->playPosition() != -1);
        QVERIFY(!shown->isPlaying());
        bool saysFailed = false;
        QWidget* controls = shown->widget()->widget();
        for (const QLabel* label : controls->findChildren<QLabel*>())
            saysFailed = saysFailed || (label->isVisibleTo(controls) && label->text().contains(failedText));
        QVERIFY(saysFailed);
    }

    void pausedEngineIsReused()
    {
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board.ready());
        BoardMultimediaLayer* layer = layerOf(board);
        auto* first = received<BoardAudioMediaObject>(board, 401, "/tone.wav");
        auto* second = received<BoardAudioMediaObject>(board, 402, "/Tone.MP3");
        QCoreApplication::processEvents();
        first->onPlayButtonClicked();
        BoardPlayerEngine* firstEngine = layer->engine(401);
        QTRY_VERIFY_WITH_TIMEOUT(playing(firstEngine), 15000);
        second->onPlayButtonClicked();
        QVERIFY(!first->isPlaying());
        QCOMPARE(layer->engine(401), firstEngine);
        QCOMPARE(layer->engineCount(), 2);
        QTRY_VERIFY(pausedEngine(firstEngine));
        QTRY_VERIFY_WITH_TIMEOUT(playing(layer->engine(402)), 15000);
        // No player object for audio.
        QVERIFY(!layer->playerObject());

        first->onPlayButtonClicked();
        QCOMPARE(layer->engine(401), firstEngine);
        QCOMPARE(layer->currentEngine(), firstEngine);
        QCOMPARE(layer->engineCount(), 2);
        QVERIFY(!second->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(playing(firstEngine), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(pausedEngine(layer->engine(402)), 5000);

        // A destroyed object takes its engine along.
        second->destroy();
        QCOMPARE(layer->engineCount(), 1);
        QVERIFY(!layer->engine(402));
    }

    void activateStartsWhatIsMarkedPlaying_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("starts");
        QTest::newRow("audio") << "audio" << true;
        QTest::newRow("player") << "player" << true;
        QTest::newRow("video only") << "video" << false;
    }

    void activateStartsWhatIsMarkedPlaying()
    {
        QFETCH(QString, kind);
        QFETCH(bool, starts);
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board.ready());
        BoardMultimediaLayer* layer = layerOf(board);
        BoardMediaObject* object = nullptr;
        if (kind == "audio") {
            object = received<BoardAudioMediaObject>(board, 401, "/tone.wav");
        } else if (kind == "video") {
            object = received<BoardVideoMediaObject>(board, 401, "/clip.mp4");
        } else {
            auto* player = received<BoardPlayerMediaObject>(board, 402, "/clip.mp4");
            player->setVideoId(401);
            object = player;
        }
        // Marked playing as a member's first state sets it, before the layer listens.
        object->setPlaying(true);
        QCoreApplication::processEvents();
        QCOMPARE(layer->engineCount(), 0);

        board.scene()->setActivateDelay(30);
        board.view().activate();
        QCOMPARE(layer->engineCount(), 0);
        if (starts) {
            QTRY_VERIFY_WITH_TIMEOUT(playing(layer->engine(object->mediaId())), 15000);
            QCOMPARE(LogCapture::count(QStringLiteral("[Board][Player] Activate!!!")), 1);
        } else {
            QTest::qWait(200);
            QCOMPARE(layer->engineCount(), 0);
            QCOMPARE(LogCapture::count(QStringLiteral("Activate!!!")), 0);
        }
    }

    void suspendAndResume()
    {
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board.ready());
        BoardMultimediaLayer* layer = layerOf(board);
        auto* audio = received<BoardAudioMediaObject>(board, 401, "/long.mp4");
        QCoreApplication::processEvents();
        audio->onPlayButtonClicked();
        BoardPlayerEngine* engine = layer->engine(401);
        QTRY_VERIFY_WITH_TIMEOUT(playing(engine), 15000);

        board.view().suspend();
        QTRY_VERIFY(pausedEngine(engine));
        // The object itself is told apart from the layer; another member's object keeps its state.
        QVERIFY(audio->isPlaying());
        board.view().resume();
        QTRY_VERIFY_WITH_TIMEOUT(playing(engine), 5000);

        // Resuming what no suspension paused does nothing.
        engine->pause();
        layer->resume();
        QTest::qWait(100);
        QVERIFY(pausedEngine(engine));
    }

    void replayPauseReachesEveryObject()
    {
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board.ready());
        BoardMultimediaLayer* layer = layerOf(board);
        auto* audio = received<BoardAudioMediaObject>(board, 401, "/long.mp4");
        QCoreApplication::processEvents();
        audio->onPlayButtonClicked();
        BoardPlayerEngine* engine = layer->engine(401);
        QTRY_VERIFY_WITH_TIMEOUT(playing(engine), 15000);
        board.view().DoReplayPause(true);
        QVERIFY(!audio->isPlaying());
        QTRY_VERIFY(pausedEngine(engine));
        board.view().DoReplayPause(false);
        QVERIFY(audio->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(playing(engine), 5000);
    }

    void snapshotOnlyForTheLocalCreator()
    {
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board.ready());
        BoardMultimediaLayer* layer = layerOf(board);
        QSignalSpy uploads(&board.view(), &VX::BoardView::snapshotToBeUploaded);

        auto* others = received<BoardVideoMediaObject>(board, 401, "/clip.mp4");
        QCoreApplication::processEvents();
        QVERIFY(layer->findChildren<VX::BoardPlayerCapture*>().isEmpty());

        auto* own = place<BoardVideoMediaObject>(board, 2, "/clip.mp4");
        QVERIFY(own);
        QCOMPARE(layer->findChildren<VX::BoardPlayerCapture*>().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!own->snapshotPath().isEmpty(), 15000);
        QVERIFY(BoardVideoMediaObject::isOwnSnapshotFile(own->snapshotPath()));
        QImageReader reader(own->snapshotPath());
        QCOMPARE(reader.size(), QSize(512, 288));
        // The snapshot is announced for upload under the video's upload id.
        QCOMPARE(uploads.count(), 1);
        QCOMPARE(uploads.first().at(0).toInt(), own->uploadId());
        QCOMPARE(uploads.first().at(1).toString(), own->snapshotPath());
        // The snapshot's engine and capture are gone once the file is there.
        QTRY_VERIFY(layer->findChildren<VX::BoardPlayerCapture*>().isEmpty());
        QCOMPARE(layer->engineCount(), 0);

        const QString url = QStringLiteral("https://cdn.example/shots/first.png");
        board.view().notifyUploadSucceeded(own->uploadId(), url);
        QCOMPARE(own->getIcon(), url);
        QVERIFY(QFileInfo::exists(BoardVideoMediaObject::iconCachePath(url)));
        QVERIFY(others->snapshotPath().isEmpty());
    }

    // The audio card, the video card with its snapshot and the player showing the video, under the
    // skin, in "grabs/" beside this program.
    void grabs()
    {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/grabs");
        QVERIFY(QDir().mkpath(folder));
        Board board(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(board.ready());
        BoardMultimediaLayer* layer = layerOf(board);
        auto* audio = place<BoardAudioMediaObject>(board, 1, "/tone.wav");
        auto* video = place<BoardVideoMediaObject>(board, 2, "/clip.mp4");
        QVERIFY(audio && video);
        audio->setPos(100, 100);
        video->setPos(100, 400);
        board.scene()->clean();
        QTRY_VERIFY_WITH_TIMEOUT(!video->snapshotPath().isEmpty(), 15000);
        auto grabOf = [&board](BoardMediaObject* object) {
            QCoreApplication::processEvents();
            const QRect area = object->mapRectToScene(object->objectRect()).toAlignedRect();
            return board.view().grab(area).toImage();
        };
        const QImage audioCard = grabOf(audio);
        QVERIFY(audioCard.save(folder + "/media_audio_card.png", "PNG"));
        // The play button's teal disc beside the name.
        QVERIFY2(nearColour(audioCard.pixel(21 + 10, 18 + 32), QColor(0x03, 0xB5, 0xAD)),
                 qPrintable(QColor(audioCard.pixel(21 + 10, 18 + 32)).name()));
        const QImage videoCard = grabOf(video);
        QVERIFY(videoCard.save(folder + "/media_video_card.png", "PNG"));
        // The snapshot of the first frame, red, around the play button.
        QVERIFY2(nearColour(videoCard.pixel(40, 72), Qt::red), qPrintable(QColor(videoCard.pixel(40, 72)).name()));

        video->onPlayButtonClicked();
        BoardPlayerMediaObject* player = layer->playerObject();
        QVERIFY(player);
        QTRY_VERIFY_WITH_TIMEOUT(!player->renderer()->graphicsItem()->image().isNull(), 15000);
        player->controls()->show();
        const QImage shown = grabOf(player);
        QVERIFY(shown.save(folder + "/media_player.png", "PNG"));
        const QRgb frame = shown.pixel(shown.width() / 4, shown.height() / 2);
        QVERIFY2(nearColour(frame, Qt::red, 60) || nearColour(frame, Qt::blue, 60), qPrintable(QColor(frame).name()));
    }

    // One member places an audio, moves, plays, seeks and pauses it; another member's board,
    // fed with what the room carried, makes the object and follows every step with its engine.
    void recordsCarryMediaToAnotherBoard()
    {
        VX::BoardEventHandler::setMediaSyncEnabled(true);
        auto first = std::make_unique<Board>(OrvixSdk::IDENTITY_TEACHER, QSize(1920, 1080), true);
        QVERIFY(first->ready());
        auto* audio = place<BoardAudioMediaObject>(*first, 1, "/long.mp4");
        QVERIFY(audio);
        const quint16 id = audio->getObjectId();
        audio->setPos(200, 300);
        audio->onPlayButtonClicked();
        BoardPlayerEngine* engine = layerOf(*first)->engine(id);
        QTRY_VERIFY_WITH_TIMEOUT(playing(engine), 15000);
        audio->onProgressSliderDragged(2);
        QTRY_VERIFY_WITH_TIMEOUT(audio->playPosition() >= 2, 15000);
        audio->onPauseButtonClicked();

        ModelTest::settle();
        QList<std::shared_ptr<VX::BoardMultimediaSyncEvent>> records;
        for (const OrvixSdk::RoomEvent& event : first->room().driver().member(kOther)->received(OrvixSdk::RoomEventKind::KVOp)) {
            if (event.a != OrvixSdk::KV_OPERATION_SET || quint16(event.b & 0xFFFF) != id)
                continue;
            auto record = std::dynamic_pointer_cast<VX::BoardMultimediaSyncEvent>(
                VX::parseSyncCmd(QByteArray::fromStdString(event.bytes)));
            QVERIFY(record);
            records << record;
        }
        QVERIFY(records.size() >= 4);
        QCOMPARE(records.first()->key, 0);
        QVERIFY(!records.first()->play);
        QCOMPARE(int(records.first()->object_type), int(VX::BoardObjectAudio));
        QCOMPARE(records.first()->url, m_media.url("/long.mp4"));
        QCOMPARE(records.first()->creator_id, kLocal);
        first.reset();

        // The other member, a student.
        Board second(OrvixSdk::IDENTITY_STUDENT, QSize(1920, 1080), true);
        QVERIFY(second.ready());
        VX::UserConfig::GetInstance()->SetUid(kOther);
        BoardMultimediaLayer* layer = layerOf(second);
        second.view().handleBoardSyncEvent(VX::BoardSyncApply, 0, records.first().get());
        auto* copy = qobject_cast<BoardAudioMediaObject*>(second.view().eventHandler()->object(id));
        QVERIFY(copy);
        QCOMPARE(copy->parentItem(), layer);
        QCOMPARE(copy->getPath(), m_media.url("/long.mp4"));
        QCOMPARE(copy->name(), QStringLiteral("long.mp4"));
        QVERIFY(!copy->isEditable());
        QVERIFY(qAbs(copy->pos().x() - 200) <= 1 && qAbs(copy->pos().y() - 300) <= 1);
        QCoreApplication::processEvents();

        bool sawPlay = false;
        bool sawSeek = false;
        for (int i = 1; i < records.size(); ++i) {
            VX::BoardMultimediaSyncEvent* record = records.at(i).get();
            record->is_live = true;
            second.view().handleBoardSyncEvent(VX::BoardSyncApply, 0, record);
            if (record->key == 2 && record->play) {
                sawPlay = true;
                QVERIFY(copy->isPlaying());
                QTRY_VERIFY_WITH_TIMEOUT(playing(layer->engine(id)), 15000);
            } else if (record->key == 1) {
                sawSeek = true;
                QCOMPARE(copy->playPosition(), record->pos);
                QTRY_VERIFY_WITH_TIMEOUT(layer->engine(id)->player()->position() >= record->pos * 1000 - 200, 10000);
            } else if (record->key == 2) {
                QVERIFY(!copy->isPlaying());
                QTRY_VERIFY(pausedEngine(layer->engine(id)));
            }
        }
        QVERIFY(sawPlay && sawSeek);
        QVERIFY(!copy->isPlaying());
        VX::UserConfig::GetInstance()->SetUid(kLocal);
        VX::BoardEventHandler::setMediaSyncEnabled(false);
    }
};

VX_TEST_MAIN(TestBoardMultimediaLayer)
#include "tst_boardmultimedialayer.moc"
