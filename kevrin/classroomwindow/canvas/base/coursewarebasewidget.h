#pragma once

#include "kevrin/common/canvas/coursewareinfo.h"

#include <QFrame>
#include <QString>
#include <QVector>

#include <memory>

class QVBoxLayout;

namespace VX {

struct BaseCmd;
class BoardView;

// The mode of the class a canvas shows.
enum ClassMode : int {
    ClassModeLive = 0,
    ClassModeReplay = 1,
};

// Base of every courseware view on the class canvas: its own copy of the courseware
// record, the depth rules, the queue of board events that wait for a board, and the
// pen input the canvas hands to the front view. The kinds fill in the virtual operations.
// Until a board is laid over a view, the board operations take their no-board branch: board
// events wait in the queue, pictures give -1, pen input goes nowhere.
class CoursewareBaseWidget : public QFrame {
    Q_OBJECT
public:
    CoursewareBaseWidget(ClassMode mode, const CoursewareInfo& info, QWidget* parent);
    ~CoursewareBaseWidget() override;

    virtual void setOperable(bool operable);
    virtual void setPenOperable(bool operable);
    // A stored state record of the first full sync: the depth it carries.
    virtual void applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd);
    // The board events stored in the room for this courseware; true when applied now.
    virtual bool handleStateCommand(const QVector<std::shared_ptr<BaseCmd>>& cmds);
    virtual void HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd);
    virtual void handleBoardSyncCommand(const std::shared_ptr<BaseCmd>& cmd);
    // Writes the kind's state record; nothing in the base.
    virtual void Sync();
    virtual void OnCWConverted(const QString& url);
    virtual void Pause();
    virtual void Resume();
    virtual void OnBringToForeground();
    virtual void OnBringToBackground();
    virtual void CloseContext();
    virtual bool isPlaying() const;

    void setContentWidget(QWidget* widget);
    QWidget* contentWidget() const { return m_contentWidget; }
    // Geometry (0, 0, size); a board takes the same size.
    void setCanvasSize(const QSize& size);
    void UpdateMetaData(const CoursewareInfo& newInfo);
    // Takes the next room-wide depth when this view lies below it, and publishes its state.
    void bringToFront();
    void DoReplayPause(bool pause);
    // Deletes this courseware's two room keys and empties its board.
    void removeSyncState();
    void removeBoardObject(quint16 key);
    int addPicture(const QString& pathOrUrl);
    void addPictureToBoard(const QString& pathOrUrl);
    bool canAddPicture() const;
    void addMediaObject(int type, const QString& url, const QString& name);
    void notifyUploadSucceeded(int id, const QString& url);

    // The board laid over the content; no kind has one until the board is hosted here.
    BoardView* boardView() const { return m_boardView; }
    CoursewareInfo coursewareInfo() const { return m_info; }
    quint16 coursewareId() const { return m_info.id; }
    int coursewareType() const { return m_info.type; }
    QString fileName() const { return m_info.file_name; }
    quint16 zOrder() const { return m_info.zorder; }
    ClassMode classMode() const { return m_mode; }

signals:
    void shouldClose(short id);
    void changeToolBarFaded(bool faded);

protected:
    // Pen events of the canvas, in logical canvas units, go to the board in pixels.
    void customEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

    CoursewareInfo& info() { return m_info; }

private:
    const ClassMode m_mode;
    CoursewareInfo m_info;
    QString m_fileName;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_contentWidget = nullptr;
    BoardView* m_boardView = nullptr;
    QVector<std::shared_ptr<BaseCmd>> m_pendingBoardCommands;
};

} // namespace VX
