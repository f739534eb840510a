/*
 * Adapts QMediaPlayer to the MMPlayer interface. Position, state and error signals are passed on,
 * with states translated to MMPlayer's own. Loading is watched through two signals that meet in
 * checkStarted, which announces a source once and then carries out a seek that came too early.
 */
#include "kevrin/classroomwindow/canvas/mm/mmqtmediaplayer.h"

#include "base/logfront.h"
#include "base/mediaplayeroutput.h"

#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>

#include <utility>

namespace VX {

namespace {

constexpr int kNotifyIntervalMs = 100;

} // namespace

MMQtMediaPlayer::MMQtMediaPlayer(QObject* parent) : MMPlayer(parent)
{
    MediaPlayerOutput::prepare();
    m_player = new QMediaPlayer(this, QMediaPlayer::VideoSurface);
    // Positions ten times a second: the teacher's record of each second leaves within a tenth
    // of it, and a member's drift from it is seen as soon.
    m_player->setNotifyInterval(kNotifyIntervalMs);
    // Created without a parent, because the view takes it into its layout later; the QPointer
    // notices if the layout destroys it first.
    m_output = new QVideoWidget;
    m_output->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_player->setVideoOutput(m_output.data());

    connect(m_player, &QMediaPlayer::positionChanged, this, &MMPlayer::positionChanged);
    connect(m_player, &QMediaPlayer::notifyIntervalChanged, this, &MMPlayer::notifyIntervalChanged);
    connect(m_player, &QMediaPlayer::stateChanged, this, [this](QMediaPlayer::State s) {
        emit stateChanged(s == QMediaPlayer::PlayingState ? Playing : s == QMediaPlayer::PausedState ? Paused : Stopped);
    });
    // Duration and media status can arrive in either order, so both lead to the same check and the
    // later one completes it.
    connect(m_player, &QMediaPlayer::durationChanged, this, [this] { checkStarted(); });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this] { checkStarted(); });
    connect(m_player, QOverload<QMediaPlayer::Error>::of(&QMediaPlayer::error), this,
            [this](QMediaPlayer::Error code) { emit error(m_player->errorString(), int(code)); });
}

MMQtMediaPlayer::~MMQtMediaPlayer()
{
    // The picture widget belongs to the view's layout once laid out; otherwise to us.
    if (m_output && !m_output->parent())
        delete m_output.data();
}

QWidget* MMQtMediaPlayer::videoWidget() { return m_output.data(); }

void MMQtMediaPlayer::checkStarted()
{
    if (m_started || m_player->duration() <= 0)
        return;
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia
        && status != QMediaPlayer::BufferingMedia)
        return;
    // Set before the seek and the signal, so that a slot of `started` that seeks reaches the
    // player directly instead of leaving a new pending value.
    m_started = true;
    if (m_pendingSeek >= 0)
        m_player->setPosition(std::exchange(m_pendingSeek, -1));
    emit started();
}

void MMQtMediaPlayer::play(const QString& source)
{
    // Reset before setMedia, whose signals may already lead to checkStarted for the new source.
    m_started = false;
    m_pendingSeek = -1;
    // An absolute path such as /tmp/a.mp4 becomes a file URL; other text is parsed as a URL.
    const QUrl url = QFileInfo(source).isAbsolute() ? QUrl::fromLocalFile(source) : QUrl(source);
    m_player->setMedia(url);
    m_player->play();
}

void MMQtMediaPlayer::play() { m_player->play(); }

void MMQtMediaPlayer::pause(bool paused)
{
    if (!paused)
        m_player->play();
    else if (m_player->state() != QMediaPlayer::StoppedState)
        m_player->pause();
}

void MMQtMediaPlayer::stop() { m_player->stop(); }

// Before the start the latest request wins: seeks to 3000 and then 5000 leave 5000 pending.
// Negative values are dropped, as -1 marks an empty slot.
void MMQtMediaPlayer::seek(qint64 milliseconds)
{
    if (milliseconds < 0)
        return;
    if (!m_started)
        m_pendingSeek = milliseconds;
    else
        m_player->setPosition(milliseconds);
}

qint64 MMQtMediaPlayer::duration() const { return m_player->duration(); }

MMPlayer::State MMQtMediaPlayer::state() const
{
    switch (m_player->state()) {
    case QMediaPlayer::PlayingState: return Playing;
    case QMediaPlayer::PausedState: return Paused;
    default: return Stopped;
    }
}

} // namespace VX
