#pragma once

#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediawidget.h"

class QFrame;
class QPushButton;

namespace VX {

// A video's card on the board: its snapshot picture with a play button.
class BoardVideoMediaWidget : public BoardMediaWidget {
    Q_OBJECT
public:
    explicit BoardVideoMediaWidget(QGraphicsItem* parent = nullptr);

    void setPosition(int seconds) override;
    void setDuration(int seconds) override;
    void setLoop(bool loop) override;
    // The video object hides while its player object shows the video.
    void setPlaying(bool playing) override;
    // Shown as the tool tip, as plain text.
    void setName(const QString& name) override;
    void setFinished(bool finished) override;
    void setSnapshot(const QString& path);

    QLabel* snapshotLabel() const { return m_snapshotLabel; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QFrame* m_frame = nullptr;
    QLabel* m_snapshotLabel = nullptr;
    QPushButton* m_playButton = nullptr;
};

} // namespace VX
