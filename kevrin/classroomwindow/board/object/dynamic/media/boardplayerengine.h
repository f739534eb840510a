#pragma once

#include <QElapsedTimer>
#include <QMediaPlayer>
#include <QObject>
#include <QString>

class QTimer;

namespace VX {

class BoardPlayerCapture;
class BoardPlayerRenderer;
class DownloadHelper;

// Plays the media of one media id on the board. Audio is played from a cached copy once it has been
// downloaded beside the streaming playback. Position, duration and the end are reported in whole
// seconds, the position as the player enters each second. An engine whose media id is not the active one pauses itself at its next position report.
// While playing, no progress for the stall time-out reloads the media and resumes where it was. A
// start, reload or seek is given longer (the start time-out) to show its first progress, twice as
// long again after each reload that brought none, so that a slow machine is not kept restarting.
// Media that cannot be loaded or played (not found, unreadable, cut off) is a load failure, never
// an end: loadFailed instead of finished; the next play loads it again. Media that has played
// and then breaks off (a frame the busy GUI thread did not take in time fails the pipeline) is
// loaded again where it was, as long as each such retry got further than the last.
class BoardPlayerEngine : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultStallTimeoutMs = 2000;
    // The start time-out in stall time-outs.
    static constexpr int StartTimeoutFactor = 4;

    explicit BoardPlayerEngine(QObject* parent = nullptr);
    ~BoardPlayerEngine() override;

    // Only http(s) URLs are played; anything else is refused with a log line.
    void setFile(const QString& url);
    void play();
    void pause();
    // Seeks while playing or paused; otherwise the position waits for the next start.
    void setPosition(int seconds);
    // While playing where it was asked to, moves to `milliseconds` when further from it than
    // toleranceMs; true when it did.
    bool follow(qint64 milliseconds, int toleranceMs);
    // Not stopped: playing or paused.
    bool isPlaying() const;
    bool isActuallyPlaying() const;
    // The last load or playback failed and nothing has been tried since.
    bool hasLoadFailed() const { return m_loadFailed; }
    void setMediaId(int id) { m_id = id; }
    int mediaId() const { return m_id; }
    void setActiveId(int id) { m_activeId = id; }
    void setRenderer(BoardPlayerRenderer* renderer);
    // Frames go to the capture and the sound is muted.
    void setCapture(BoardPlayerCapture* capture);

    void setStallTimeout(int ms);
    // What the player plays now (the URL or the cached file), empty when nothing.
    QUrl currentMedia() const;
    QMediaPlayer* player() const { return m_player; }
    // The cache file of an audio URL, empty for other URLs.
    static QString cachePathFor(const QString& url);

signals:
    void finished();
    void loadFailed();
    void posChanged(int pos);
    void timeChanged(int time);

public slots:
    void onLoaded();
    void onException(QMediaPlayer::Error error);
    void onPositionChanged(qint64 position);
    void onPlayingStateChanged(QMediaPlayer::State state);
    void onStoped();
    void onDownloadFileSucceed(QString file_path);

private:
    void onMediaStatusChanged(QMediaPlayer::MediaStatus status);
    // Starts applying m_lastPosition.
    void keepPosition();
    void applyKeptPosition();
    // Loaded and seekable: a seek now lands.
    bool isMediaReady() const;
    void checkProgress();
    // A start, reload or seek from `position`: progress is judged afresh from there.
    void awaitProgressFrom(qint64 position);
    void seekPlayer(qint64 milliseconds);
    void setSource(const QUrl& url);
    // The player gave up on the media: reported once per attempt.
    void failLoad(const QString& why);

    bool m_fileSwitching = false;
    bool m_reloadOnStop = false;
    bool m_loadFailed = false;
    // The player went past the start since the media was loaded.
    bool m_playedSinceLoad = false;
    // A reload after a break-off is on its way: the rest of that error is no failure.
    bool m_resuming = false;
    // The second the last break-off was resumed from; -1 when none since the last end or file.
    int m_resumedFrom = -1;
    // Where a resume under way starts: the break-off's second, or one the creator set since.
    int m_resumeTarget = 0;
    // Asked to play and not paused since: only such an engine, the active one, resumes.
    bool m_wantsPlay = false;
    bool resumeWanted() const { return m_wantsPlay && m_id == m_activeId; }
    int m_id = 0;
    int m_activeId = 0;
    int m_lastPosition = 0;
    // The second posChanged told last: told again only when the player enters another.
    int m_reportedPosition = -1;
    QMediaPlayer* m_player = nullptr;
    DownloadHelper* m_downloader = nullptr;
    QString m_filePath;
    int m_retryCount = 0;

    // A seek waiting for the media to become seekable.
    bool m_seekPending = false;
    // Set while the player rewinds on our own call (new media, stop for a reload).
    bool m_rewinding = false;
    int m_seekAttempts = 0;
    QUrl m_source;
    QTimer* m_watchdog = nullptr;
    int m_stallTimeoutMs = DefaultStallTimeoutMs;
    qint64 m_lastProgressPosition = -1;
    // Moves of the position seen since the last start, reload or seek; the first may be the
    // seek landing, the next is playback.
    int m_movesSinceStart = 0;
    // Stall reloads in a row that brought no progress.
    int m_fruitlessReloads = 0;
    QElapsedTimer m_sinceProgress;
};

} // namespace VX
