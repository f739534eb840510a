#pragma once

#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"

namespace VX {

class MMMaskLayer;
class MMPlayer;

// The audio and video courseware. The teacher's playback (play, pause, stop, seeks, loop mode,
// and once a second the position) goes to the room under the courseware id; every member
// applies what it receives, and a late joiner the stored record once its player started. A
// member playing follows the teacher's position of the records of every second when it lies
// further off than followToleranceMs.
class MMVideoPlayerQtAVView : public CoursewareBaseWidget {
    Q_OBJECT
public:
    // Playing unless a player is given (tests give a fake); the view owns it.
    MMVideoPlayerQtAVView(ClassMode mode, const CoursewareInfo& info, QWidget* parent, MMPlayer* player = nullptr);
    ~MMVideoPlayerQtAVView() override;

    void setOperable(bool operable) override;
    void applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd) override;
    void HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd) override;
    void Sync() override;
    void Pause() override;
    void Resume() override;
    bool isPlaying() const override;

    MMMaskLayer* mask() const { return m_mask; }
    MMPlayer* player() const { return m_player; }
    bool isStarted() const { return m_started; }
    bool isLoop() const { return m_loop; }
    bool hasPendingSyncCmd() const { return m_pendingSyncCmd != nullptr; }
    const MediaSyncCommand& currentCommand() const { return m_currentCmd; }
    static constexpr qint64 followToleranceMs = 300;

public slots:
    void PlayOrPause();
    void SetLoopMode(bool loop);
    void OnSliderPositionChanged(int pos);
    void OnPlayerPosChanged(qint64 pos);
    void OnPlayerStarted();
    void OnPlayerIntervalChanged();
    void OnPlayerStateChanged(int state);
    void HandleMediaSyncCmd(const VX::MediaSyncCommand* cmd, bool init_cmd = false);
    void OpenFileOnDownloadSucceed(const QString& file_path) override;
    void OnCacheMiss() override;
    void Sync(int state, int pos, bool forceSync = true);
    void SyncUnnecessary();
    void SyncImpl(bool forceSync);
    void OnPlayerError(const QString& text, int code);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    bool isTeacher() const;
    void applyLoop(bool loop);
    void storeRecord(int state, qint64 ms, bool forceSync);
    void followPosition(const MediaSyncCommand& cmd);

    bool m_started = false;
    bool m_applyingPending = false;
    MMPlayer* m_player = nullptr;
    int m_playerState = 0;
    int m_lastSyncSecond = 0;
    // The player's last position, -1 before the first.
    qint64 m_positionMs = -1;
    const int m_msPerUnit = 1000;
    MMMaskLayer* m_mask = nullptr;
    std::shared_ptr<BaseCmd> m_pendingSyncCmd;
    bool m_loop = false;
    MediaSyncCommand m_currentCmd;
    // The teacher's own pause: whether the player was playing when it came.
    bool m_playingAtPause = false;
};

} // namespace VX
