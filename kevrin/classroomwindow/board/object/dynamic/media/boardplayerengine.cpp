#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerengine.h"

#include "base/logfront.h"
#include "base/mediaplayeroutput.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediapath.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayercapture.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardplayerrenderer.h"
#include "kevrin/classroomwindow/board/object/dynamic/media/boardvideosurface.h"
#include "kevrin/http/downloadhelper.h"
#include "kevrin/settings/globalconfig.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QUuid>

namespace VX {

namespace {

constexpr int kMaxSeekAttempts = 5;
// The start time-out doubles after each fruitless reload, up to this many times.
constexpr int kMaxStartDoublings = 4;
// Positions ten times a second, so that the second a player enters is reported within a tenth
// of it: members follow the creator's reports.
constexpr int kNotifyIntervalMs = 100;

QMediaPlayer* makePlayer(QObject* parent)
{
    MediaPlayerOutput::prepare();
    auto* player = new QMediaPlayer(parent, QMediaPlayer::VideoSurface);
    player->setNotifyInterval(kNotifyIntervalMs);
    return player;
}

const QStringList& cachedAudioSuffixes()
{
    static const QStringList suffixes{"mp3", "wav", "wma", "aac", "flac", "m4a", "oga", "opus"};
    return suffixes;
}

QString mediaCacheDir()
{
    GlobalConfig* config = GlobalConfig::GetInstance();
    return config ? config->GetMediaCacheDir() : QString();
}

} // namespace

BoardPlayerEngine::BoardPlayerEngine(QObject* parent)
    : QObject(parent)
    , m_player(makePlayer(this))
    , m_downloader(new DownloadHelper(this))
    , m_watchdog(new QTimer(this))
{
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        if (duration > 0)
            onLoaded();
    });
    connect(m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this, &BoardPlayerEngine::onException);
    connect(m_player, &QMediaPlayer::positionChanged, this, &BoardPlayerEngine::onPositionChanged);
    connect(m_player, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State state) {
        onPlayingStateChanged(state);
        if (state == QMediaPlayer::StoppedState)
            onStoped();
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &BoardPlayerEngine::onMediaStatusChanged);
    connect(m_player, &QMediaPlayer::seekableChanged, this, [this](bool seekable) {
        if (seekable)
            applyKeptPosition();
    });
    connect(m_downloader, &DownloadHelper::signal_downloadFileSucceed, this, &BoardPlayerEngine::onDownloadFileSucceed);

    m_watchdog->setInterval(qMax(50, m_stallTimeoutMs / 4));
    connect(m_watchdog, &QTimer::timeout, this, &BoardPlayerEngine::checkProgress);
}

BoardPlayerEngine::~BoardPlayerEngine()
{
    m_watchdog->stop();
    // The stop below is not the end of playback.
    m_fileSwitching = true;
    m_player->blockSignals(true);
    m_player->stop();
    m_downloader->cancel();
    delete m_player;
    m_player = nullptr;
}

QString BoardPlayerEngine::cachePathFor(const QString& url)
{
    const QString suffix = QFileInfo(QUrl(url).path()).suffix().toLower();
    if (!cachedAudioSuffixes().contains(suffix))
        return {};
    const QString dir = mediaCacheDir();
    if (dir.isEmpty())
        return {};
    const QByteArray digest = QCryptographicHash::hash(url.toLocal8Bit(), QCryptographicHash::Md5).toHex();
    return QStringLiteral("%1/%2.media").arg(dir, QString::fromLatin1(digest));
}

void BoardPlayerEngine::setSource(const QUrl& url)
{
    m_source = url;
    m_loadFailed = false;
    m_playedSinceLoad = false;
    m_seekPending = false;
    // The player rewinds while it changes media; that is no position of ours.
    m_rewinding = true;
    m_player->setMedia(url);
    m_rewinding = false;
}

QUrl BoardPlayerEngine::currentMedia() const
{
    return m_source;
}

void BoardPlayerEngine::setFile(const QString& url)
{
    if (!isBoardMediaUrl(url)) {
        VXLOG_WARNING("[Board][Player] refused media path", boardMediaUrlForLog(url));
        return;
    }
    m_resumedFrom = -1;
    m_wantsPlay = false;
    m_filePath = cachePathFor(url);
    if (!m_filePath.isEmpty()) {
        if (QFileInfo::exists(m_filePath)) {
            setSource(QUrl::fromLocalFile(m_filePath));
            return;
        }
        const QString dir = QFileInfo(m_filePath).absolutePath();
        if (QDir().mkpath(dir)) {
            // A fresh temporary name; the finished file is renamed onto the cache path.
            m_downloader->cancel();
            m_downloader->DownloadFile(url, dir + QStringLiteral("/") + QUuid::createUuid().toString());
        }
    }
    setSource(QUrl(url));
    VXLOG_INFO(QStringLiteral("file=%1").arg(boardMediaUrlForLog(url)));
}

void BoardPlayerEngine::play()
{
    m_wantsPlay = true;
    // A start from the stopped state begins at the kept position: reports before it lands are stale.
    if (!isPlaying() && m_lastPosition > 0) {
        m_seekPending = true;
        m_seekAttempts = 0;
    }
    // After a failure the media is loaded afresh: the player keeps its broken state otherwise.
    if (m_loadFailed && !m_source.isEmpty()) {
        ++m_retryCount;
        setSource(m_source);
    }
    m_player->play();
}

void BoardPlayerEngine::pause()
{
    VXLOG_TRACE_FUNC();
    m_wantsPlay = false;
    m_player->pause();
}

void BoardPlayerEngine::setPosition(int seconds)
{
    m_lastPosition = seconds;
    m_resumeTarget = seconds;
    if (!isPlaying())
        return;
    keepPosition();
}

void BoardPlayerEngine::keepPosition()
{
    m_seekPending = true;
    m_seekAttempts = 0;
    applyKeptPosition();
}

bool BoardPlayerEngine::isMediaReady() const
{
    switch (m_player->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferingMedia:
    case QMediaPlayer::BufferedMedia:
    case QMediaPlayer::StalledMedia:
        return m_player->isSeekable();
    default:
        return false;
    }
}

bool BoardPlayerEngine::isPlaying() const
{
    return m_player->state() != QMediaPlayer::StoppedState;
}

bool BoardPlayerEngine::isActuallyPlaying() const
{
    return m_player->state() == QMediaPlayer::PlayingState;
}

void BoardPlayerEngine::setRenderer(BoardPlayerRenderer* renderer)
{
    if (renderer)
        m_player->setVideoOutput(renderer->surface());
}

void BoardPlayerEngine::setCapture(BoardPlayerCapture* capture)
{
    if (!capture)
        return;
    m_player->setMuted(true);
    m_player->setVideoOutput(capture);
}

void BoardPlayerEngine::setStallTimeout(int ms)
{
    m_stallTimeoutMs = qMax(1, ms);
    m_watchdog->setInterval(qMax(20, m_stallTimeoutMs / 4));
}

void BoardPlayerEngine::onLoaded()
{
    VXLOG_TRACE_FUNC();
    emit timeChanged(int(m_player->duration() / 1000));
}

void BoardPlayerEngine::onException(QMediaPlayer::Error error)
{
    VXLOG_INFO(QStringLiteral("error.error()=%1,error.string()=%2,m_retryCount=%3")
                   .arg(int(error))
                   .arg(m_player->errorString())
                   .arg(m_retryCount));
    // A stall reload stops the player on purpose; what it reports meanwhile is no failure.
    if (error != QMediaPlayer::NoError && !m_reloadOnStop && !m_fileSwitching)
        failLoad(m_player->errorString());
}

void BoardPlayerEngine::failLoad(const QString& why)
{
    if (m_loadFailed || m_resuming)
        return;
    if (resumeWanted() && m_playedSinceLoad && m_lastPosition > m_resumedFrom) {
        // Broke off while playing: loaded again once the player has stopped, from where it was
        // (or from where the creator put it meanwhile), unless it was paused meanwhile.
        m_resumeTarget = m_lastPosition;
        m_resumedFrom = m_lastPosition;
        m_resuming = true;
        m_watchdog->stop();
        VXLOG_WARNING(QStringLiteral("[Board][Player] broke off, resuming,m_lastPosition=%1").arg(m_lastPosition), why);
        QTimer::singleShot(0, this, [this, why] {
            m_resuming = false;
            if (!resumeWanted()) {
                failLoad(why);
                return;
            }
            m_fileSwitching = true;
            m_player->stop();
            m_fileSwitching = false;
            m_lastPosition = m_resumeTarget;
            ++m_retryCount;
            setSource(m_source);
            play();
        });
        return;
    }
    m_loadFailed = true;
    m_seekPending = false;
    m_watchdog->stop();
    VXLOG_WARNING("[Board][Player] media could not be loaded", boardMediaUrlForLog(m_source.toString()), why);
    emit loadFailed();
}

void BoardPlayerEngine::onPositionChanged(qint64 position)
{
    // A stopped player rewinds; the kept position must survive a reload or a file swap.
    if (m_rewinding || m_player->state() == QMediaPlayer::StoppedState)
        return;
    // Until the kept position is applied, the player reports where it started, not where we are.
    if (m_seekPending) {
        if (m_seekAttempts == 0 || qAbs(position - qint64(m_lastPosition) * 1000) >= 1000) {
            applyKeptPosition();
            if (m_seekPending)
                return;
        }
        m_seekPending = false;
    }
    // A player that cannot load its media still reports where it stands: only a moving one played.
    if (position > 0)
        m_playedSinceLoad = true;
    const int second = int(position / 1000);
    const bool newSecond = second != m_reportedPosition;
    m_lastPosition = second;
    // Pausing reports the position again: only a playing engine pauses itself.
    if (m_id != m_activeId && m_player->state() == QMediaPlayer::PlayingState)
        pause();
    if (!newSecond)
        return;
    m_reportedPosition = second;
    emit posChanged(m_lastPosition);
}

bool BoardPlayerEngine::follow(qint64 milliseconds, int toleranceMs)
{
    // Only a player that runs where it was asked to: a start or seek of its own goes first.
    if (m_player->state() != QMediaPlayer::PlayingState || m_seekPending || !isMediaReady() || milliseconds < 0)
        return false;
    const qint64 duration = m_player->duration();
    if ((duration > 0 && milliseconds >= duration) || qAbs(m_player->position() - milliseconds) <= toleranceMs)
        return false;
    VXLOG_INFO(QStringLiteral("[Board][Player] follows the creator: %1 ms to %2 ms").arg(m_player->position()).arg(milliseconds));
    // Kept at once: a reload or resume before the next report starts from here, not from before the jump.
    m_lastPosition = int(milliseconds / 1000);
    seekPlayer(milliseconds);
    return true;
}

void BoardPlayerEngine::onPlayingStateChanged(QMediaPlayer::State state)
{
    VXLOG_INFO(QStringLiteral("state=%1").arg(int(state)));
    switch (state) {
    case QMediaPlayer::PlayingState:
        awaitProgressFrom(m_player->position());
        m_watchdog->start();
        if (m_lastPosition > 0 && m_player->position() / 1000 != m_lastPosition)
            keepPosition();
        m_fileSwitching = false;
        break;
    case QMediaPlayer::StoppedState:
        m_watchdog->stop();
        if (m_reloadOnStop || m_fileSwitching || m_loadFailed)
            break;
        // Only the end of the media is an end. A player that stops on an error or on media it
        // cannot read failed to load it; one that stops while still loading is told its error
        // next.
        if (m_player->mediaStatus() == QMediaPlayer::EndOfMedia) {
            m_resumedFrom = -1;
            emit finished();
        } else if (m_player->mediaStatus() == QMediaPlayer::InvalidMedia || m_player->error() != QMediaPlayer::NoError)
            failLoad(m_player->errorString());
        break;
    case QMediaPlayer::PausedState:
        m_watchdog->stop();
        break;
    }
}

void BoardPlayerEngine::onStoped()
{
    if (m_reloadOnStop) {
        m_reloadOnStop = false;
        ++m_retryCount;
        setSource(m_source);
        play();
    } else if (!m_fileSwitching) {
        m_lastPosition = 0;
    }
    m_reportedPosition = -1;
}

void BoardPlayerEngine::onDownloadFileSucceed(QString file_path)
{
    m_fileSwitching = true;
    const bool ret = QFile::rename(file_path, m_filePath);
    VXLOG_INFO(QStringLiteral("rename file:ret=%1,file_path=%2,m_filePath=%3")
                   .arg(ret)
                   .arg(QFileInfo(file_path).fileName(), QFileInfo(m_filePath).fileName()));
    const bool wasPlaying = m_player->state() == QMediaPlayer::PlayingState;
    setSource(QUrl::fromLocalFile(ret ? m_filePath : file_path));
    if (wasPlaying) {
        VXLOG_INFO(QStringLiteral("onDownloadFileSucceed play,m_id=%1").arg(m_id));
        play();
    }
}

void BoardPlayerEngine::onMediaStatusChanged(QMediaPlayer::MediaStatus status)
{
    if (status == QMediaPlayer::InvalidMedia) {
        VXLOG_WARNING("[Board][Player] media cannot be played", boardMediaUrlForLog(m_source.toString()));
        if (!m_reloadOnStop && !m_fileSwitching)
            failLoad(QStringLiteral("invalid media"));
        return;
    }
    applyKeptPosition();
}

void BoardPlayerEngine::applyKeptPosition()
{
    if (!m_seekPending || !isPlaying() || !isMediaReady())
        return;
    const qint64 target = qint64(m_lastPosition) * 1000;
    const qint64 duration = m_player->duration();
    // A pipeline that is still starting may drop a seek: it is sent again until a report shows it
    // landed, a few times at most.
    if ((duration > 0 && target >= duration) || m_seekAttempts >= kMaxSeekAttempts) {
        m_seekPending = false;
        return;
    }
    ++m_seekAttempts;
    seekPlayer(target);
}

void BoardPlayerEngine::seekPlayer(qint64 milliseconds)
{
    m_player->setPosition(milliseconds);
    // A seek restarts the pipeline: it may take as long as a start before it plays on.
    awaitProgressFrom(milliseconds);
}

void BoardPlayerEngine::awaitProgressFrom(qint64 position)
{
    m_lastProgressPosition = position;
    m_movesSinceStart = 0;
    m_sinceProgress.start();
}

void BoardPlayerEngine::checkProgress()
{
    if (m_player->state() != QMediaPlayer::PlayingState) {
        m_watchdog->stop();
        return;
    }
    const qint64 position = m_player->position();
    if (position != m_lastProgressPosition) {
        m_lastProgressPosition = position;
        m_movesSinceStart = qMin(m_movesSinceStart + 1, 2);
        if (m_movesSinceStart >= 2)
            m_fruitlessReloads = 0;
        m_sinceProgress.restart();
        return;
    }
    // Until it plays, a start, reload or seek is loading and given the start time-out.
    const bool started = m_movesSinceStart >= 2;
    const qint64 limit = started ? qint64(m_stallTimeoutMs)
                                 : qint64(m_stallTimeoutMs) * StartTimeoutFactor << qMin(m_fruitlessReloads, kMaxStartDoublings);
    if (m_sinceProgress.elapsed() < limit)
        return;
    if (!started)
        ++m_fruitlessReloads;
    // Stalled: the stop reloads the media and the kept position is applied again.
    VXLOG_WARNING(QStringLiteral("[Board][Player] stalled, reloading,m_lastPosition=%1,waited=%2ms")
                      .arg(m_lastPosition)
                      .arg(m_sinceProgress.elapsed()));
    m_watchdog->stop();
    m_reloadOnStop = true;
    m_rewinding = true;
    m_player->stop();
    m_rewinding = false;
}

} // namespace VX
