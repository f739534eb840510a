/*
 * Declares an MMPlayer backed by QMediaPlayer, with the state needed to hold an early seek until
 * the media has loaded.
 */
#pragma once

#include "kevrin/classroomwindow/canvas/mm/mmplayer.h"

#include <QPointer>

class QMediaPlayer;
class QVideoWidget;

namespace VX {

// The player over Qt Multimedia, showing its picture in a video widget.
class MMQtMediaPlayer : public MMPlayer {
    Q_OBJECT
public:
    explicit MMQtMediaPlayer(QObject* parent = nullptr);
    ~MMQtMediaPlayer() override;

    QWidget* videoWidget() override;
    void play(const QString& source) override;
    void play() override;
    void pause(bool paused) override;
    void stop() override;
    void seek(qint64 milliseconds) override;
    qint64 duration() const override;
    State state() const override;

private:
    void checkStarted();

    QMediaPlayer* m_player = nullptr;
    // Guarded, since a layout that adopted the widget may destroy it before this object.
    QPointer<QVideoWidget> m_output;
    bool m_started = false;
    // Milliseconds to seek to once started; -1 when none waits.
    qint64 m_pendingSeek = -1;
};

} // namespace VX
