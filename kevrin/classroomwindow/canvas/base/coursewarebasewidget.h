#pragma once

#include "kevrin/common/canvas/coursewareinfo.h"
#include "kevrin/room/basecmd.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVector>

#include <memory>

class QVBoxLayout;

namespace OrvixSdk {
class IZoneFrame;
}

namespace VX {

class BoardView;
class ConvertingPanel;
class CoursewareCacheSolver;
class CoursewareFileStatusListener;
class DownloadHelper;
class DownloadStatusView;
struct FileStatusInfo;

// The mode of the class a canvas shows.
enum ClassMode : int {
    ClassModeLive = 0,
    ClassModeReplay = 1,
};

// Base of every courseware view on the class canvas: its own copy of the courseware record,
// the board laid over its content, the download and conversion panels, the file cache, the
// depth rules, the queue of board events that wait for the board, a bottom tool bar that
// fades away, and the pen input the canvas hands to the front view. The kinds fill in the
// virtual operations.
class CoursewareBaseWidget : public QFrame {
    Q_OBJECT
public:
    CoursewareBaseWidget(ClassMode mode, const CoursewareInfo& info, QWidget* parent);
    ~CoursewareBaseWidget() override;

    virtual void setOperable(bool operable);
    virtual void setPenOperable(bool operable);
    // A stored state record of the first full sync: the depth it carries.
    virtual void applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd);
    // The board events stored in the room for this courseware; true when applied now, else
    // they replace whatever waited for the board.
    virtual bool handleStateCommand(const QVector<std::shared_ptr<BaseCmd>>& cmds);
    virtual void HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd);
    // One board event received live; it waits while the board is not ready.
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
    virtual void OpenFileOnDownloadSucceed(const QString& path);
    virtual CWMetaSyncCmd buildMetaCommand() const;
    // The room's meta record of a courseware, without what only one kind adds.
    static CWMetaSyncCmd metaCommandOf(const CoursewareInfo& info);
    virtual void reloadCache();
    virtual void startCache();

    void setContentWidget(QWidget* widget);
    QWidget* contentWidget() const { return m_contentWidget; }
    // Shown for a while in a live class, then only while the pointer is near the bottom;
    // hidden at once in a replay.
    void setToolbar(QWidget* bar);
    QWidget* toolbar() const { return m_toolbar; }
    // Fetches a file straight from an http or https address into the courseware folder,
    // under the one cache name of downloaded files.
    void DownloadFile(const QString& url);
    void DoReplayPause(bool pause);
    void UpdateMetaData(const CoursewareInfo& newInfo);
    // Takes the next room-wide depth when this view lies below it, and publishes its state.
    void bringToFront();
    // Deletes this courseware's two room keys and every object of its board.
    void removeSyncState();
    void removeBoardObject(quint16 key);
    int addPicture(const QString& pathOrUrl);
    void addPictureToBoard(const QString& pathOrUrl);
    bool canAddPicture() const;
    // Media objects come with the board's media layer; until then nothing is added.
    void addMediaObject(int type, const QString& url, const QString& name);
    void notifyUploadSucceeded(int id, const QString& url);
    // Geometry (0, 0, size); a board without pages takes the same scene size.
    void setCanvasSize(const QSize& size);
    // Shows the converting panel and waits for the service to convert the file.
    void waitForConversion();

    BoardView* boardView() const { return m_boardView; }
    CoursewareInfo coursewareInfo() const { return m_info; }
    quint16 coursewareId() const { return m_info.id; }
    int coursewareType() const { return m_info.type; }
    QString fileName() const { return m_info.file_name; }
    quint16 zOrder() const { return m_info.zorder; }
    ClassMode classMode() const { return m_mode; }
    int pendingBoardCommandCount() const { return m_pendingBoardCommands.size(); }

    DownloadStatusView* downloadStatusView() const { return m_downloadStatusView; }
    ConvertingPanel* convertingPanel() const { return m_convertingPanel; }
    CoursewareCacheSolver* cacheSolver() const { return m_cacheSolver; }
    CoursewareFileStatusListener* fileStatusListener() const { return m_fileStatusListener; }
    QTimer* mouseDetectTimer() { return &m_mouseDetectTimer; }
    QTimer* toolbarHideTimer() { return &m_toolbarHideTimer; }

signals:
    void shouldClose(short id);
    void changeToolBarFaded(bool faded);

public slots:
    void OnMouseDetectTimer();
    void OnBottombarHideTimer();
    void OnRetryDownloadClicked();
    void OnDownloadProgress(QString file_path, qlonglong bytes_sent, qlonglong bytes_total);
    void OnDownloadNetError(QString file_path, int code, QString msg);
    virtual void OnDownloadSucceed(QString file_path);
    virtual void OnCacheMiss();

protected slots:
    void processPendingBoardCommands();

private slots:
    void onBoardViewSnapshotToBeUploaded(int id, QString icon);

protected:
    // The kinds lay their board over the content; the view owns it from here on.
    void setBoardView(BoardView* view);
    CoursewareInfo& info() { return m_info; }
    // The room library's zone frame as it was when the view was made; the base makes no call
    // on it.
    OrvixSdk::IZoneFrame* zoneFrame() const { return m_zoneFrame; }

    // Pen events of the canvas, in logical canvas units, go to the board in pixels.
    void customEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool boardReady() const;
    // Each board event of the list, in order, to the board as received.
    void applyBoardEvents(const QVector<std::shared_ptr<BaseCmd>>& cmds);
    void showDownloadPanel();
    void onFileConverted(const FileStatusInfo& status);

    const ClassMode m_mode;
    CoursewareInfo m_info;
    QString m_fileName;
    QString m_downloadUrl;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_contentWidget = nullptr;
    QPointer<QWidget> m_toolbar;
    BoardView* m_boardView = nullptr;
    DownloadStatusView* m_downloadStatusView = nullptr;
    DownloadHelper* m_downloadHelper = nullptr;
    OrvixSdk::IZoneFrame* m_zoneFrame = nullptr;
    QTimer m_mouseDetectTimer;
    QTimer m_toolbarHideTimer;
    ConvertingPanel* m_convertingPanel = nullptr;
    CoursewareFileStatusListener* m_fileStatusListener = nullptr;
    CoursewareCacheSolver* m_cacheSolver = nullptr;
    QVector<std::shared_ptr<BaseCmd>> m_pendingBoardCommands;
};

} // namespace VX
