#pragma once

#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptpageprotocol.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptscriptcommandfactory.h"
#include "kevrin/classroomwindow/canvas/webengine/customwebengineview.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QVector>

#include <memory>

class QFrame;
class QWebChannel;

namespace VX {

class LayerBoardView;
class LoadFailPanel;
class PageToolbarView;
class PPTRunningCommand;
class PPTScriptCommand;
class PPTWebEngineRecoveryHelper;
class PPTWebEngineSwitcher;
class ScriptRunner;
class WebEngineJsContext;

// The courseware view of kind 4: a slide deck (or an HTML zip package) playing in a web page,
// with an annotation board of one page per slide over it and the page tool bar. Every member
// follows the operator's slide and click step through the deck's state record in the room;
// triggers and media go to the room as control messages, web-element clicks as one record.
class PPTWebEngineView : public CoursewareBaseWidget, public PPTDeckState {
    Q_OBJECT
public:
    PPTWebEngineView(ClassMode mode, const CoursewareInfo& info, QWidget* parent);
    ~PPTWebEngineView() override;

    // Where a frame of that size shows a page of that aspect (16:9 when unknown).
    static QRect pageRect(const QSize& frame, int width, int height);

    void setOperable(bool operable) override;
    void applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd) override;
    void HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd) override;
    void Sync() override;
    void OnCWConverted(const QString& url) override;
    void OnBringToForeground() override;
    void OnBringToBackground() override;
    void OpenFileOnDownloadSucceed(const QString& file_path) override;
    CWMetaSyncCmd buildMetaCommand() const override;

    void HandlePPTSyncCmd(const PPTSyncCommand* cmd);
    void loadLocalHtml(const QString& folder);
    void loadNetworkUrl(const QString& url);

    // Used by the switcher and the recovery helper.
    void createWebView();
    void openContent();
    void layoutPage();
    void destroyWebView();
    CustomWebEngineView* webView() const { return m_webView; }
    // The first valid of last sent, last received, last before ready; else slide and step -1.
    PPTSyncCommand positionToRestore() const;
    void showLoadFailPanel();

    // The step entry points.
    void runScriptCommand(int type, bool publishAfter, int slide, int step);
    void gotoSlideStep(int slide, int step, bool publishAfter);

    // Triggers and media.
    // A type-30 control message; its play and pause bits count only from a teacher or an
    // assistant.
    void handleTriggerCommand(const PPTTriggerSyncCommand& cmd, uint senderUid);
    void handleH5TriggerCommand(const PPTH5TriggerSyncCommand& cmd);
    void setMediaState(const QString& id, bool is_play, double position_ms);
    void sendMediaState(const QString& id, bool is_play, double pos_seconds);
    void stopMediaAndSync();

    // Page calls go here instead of the web page (tests); null returns to the page.
    void setScriptRunner(ScriptRunner* runner) { m_runnerOverride = runner; }

    // PPTDeckState
    PPTProgressInfo currentPosition() const override { return m_progress; }
    bool clickCount(int slide, int* count) const override;
    bool isPagePlaying() const override { return m_playing; }

    bool isZipPackage() const { return m_isPackage; }
    bool isPageReady() const { return m_pageReady; }
    bool isRestoring() const { return m_restoring; }
    PPTInitInfo initInfo() const { return m_initInfo; }
    QVector<int> clickCounts() const { return m_clickCounts; }
    PPTSyncCommand lastSent() const { return m_lastSent; }
    PPTSyncCommand lastReceived() const { return m_lastReceived; }
    PPTSyncCommand lastBeforeReady() const { return m_lastBeforeReady; }
    PPTSyncCommand restoreTarget() const { return m_restoreTarget; }
    PPTTriggerSyncCommand lastMediaCommand() const { return m_lastMediaCmd; }
    int queuedClickCount() const { return m_queuedClicks.size(); }
    PPTRunningCommand* runningCommand() const { return m_running; }
    PPTScriptCommandFactory& commandFactory() { return m_factory; }
    PPTWebEngineSwitcher* switcher() const { return m_switcher; }
    PPTWebEngineRecoveryHelper* recoveryHelper() const { return m_recovery; }
    PageToolbarView* pageToolbar() const { return m_toolbar; }
    LayerBoardView* annotationBoard() const { return m_board; }
    QWidget* inputLayer() const { return m_inputLayer; }
    QFrame* contentFrame() const { return m_contentFrame; }
    LoadFailPanel* loadFailPanel() const { return m_loadFailPanel; }
    WebEngineJsContext* jsContext() const { return m_context; }

signals:
    void signal_pptInitInfo(VX::PPTInitInfo ppt_info);
    void signal_pptLoadingStart();
    void signal_pptLoadingEnd();
    void signal_pptSlideChange(int slide);
    void signal_pptMoveToNextAnim(int step);
    void signal_pptMoveToPreAnim(int step);
    void signal_pptProgressChange();
    void signal_pptPlayingStart();
    void signal_pptPlayingEnd();
    void signal_pptSlideEnd(int slide, int pres_end);
    void signal_pptSlideOutlineLoad();
    void signal_pptMediaState(QString id, bool is_play, double pos);
    void signal_pptTriggerEvent(int trigger_id);
    void signal_pptProgressInfo(int slide, int step, bool report_progress);
    void signal_pptH5TriggerEvent(int slide, QString xpath);

public slots:
    void onScriptCommandFinished(bool publishAfter);
    void OnTitleChange(QString title);
    void OnLoadFinished(bool succeed);
    void OnWebViewContextMenuEvent();
    void OnPageChanged(int page);
    void OnRecvJSMsg(QString msg);
    void OnPPTInitInfo(VX::PPTInitInfo init_info);
    void OnPPTLoadingEnd();
    void OnPPTPlayingStart();
    void OnPPTPlayingEnd();
    void OnPPTProgressInfo(int slide, int step, bool report_progress);
    void OnPPTMediaState(QString id, bool is_play, double pos);
    void OnPPTTriggerEvent(int trigger_id);
    void OnPPTH5TriggerEvent(int slide, QString xpath);
    void OnCacheMiss() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void runPageScript(const QString& script, const std::function<void(const QVariant&)>& callback = {});
    ScriptRunner* scriptRunner();
    void startCommand(PPTScriptCommand* command, bool publishAfter);
    // Zip packages move by element clicks instead of step commands.
    void packageClick(int slide);
    void nextClick();
    void previousClick();
    void onCommandExpired();

    bool m_isPackage = false;
    bool m_pageReady = false;
    bool m_playing = false;
    bool m_restoring = false;
    PPTInitInfo m_initInfo;
    PPTProgressInfo m_progress;
    PPTSyncCommand m_restoreTarget;
    QVector<int> m_clickCounts; // -1 until the slide's answer arrived
    PPTSyncCommand m_lastSent;
    PPTSyncCommand m_lastReceived;
    PPTSyncCommand m_lastBeforeReady;
    PPTTriggerSyncCommand m_lastMediaCmd;
    PPTRunningCommand* m_running = nullptr;
    QList<PPTH5TriggerSyncCommand> m_queuedClicks;

    QFrame* m_contentFrame = nullptr;
    PageToolbarView* m_toolbar = nullptr;
    WebEngineJsContext* m_context = nullptr;
    QWebChannel* m_channel = nullptr;
    LayerBoardView* m_board = nullptr;
    PPTWebEngineRecoveryHelper* m_recovery = nullptr;
    PPTWebEngineSwitcher* m_switcher = nullptr;
    PPTScriptCommandFactory m_factory;
    QPointer<CustomWebEngineView> m_webView;
    QWidget* m_inputLayer = nullptr;
    LoadFailPanel* m_loadFailPanel = nullptr;
    ScriptRunner* m_runnerOverride = nullptr;
    std::unique_ptr<ScriptRunner> m_pageRunner;
};

} // namespace VX
