#pragma once

#include "base/widgets/shadowdlg.h"
#include "kevrin/filesystem/notifier/filestatusinfo.h"
#include "kevrin/http/courseinfo.h"
#include "kevrin/http/responseerror.h"
#include "kevrin/mainwindow/schedule/schedulehost.h"

#include <QString>

#include <functional>

class QCloseEvent;
class QShowEvent;
class QStackedWidget;

namespace VX {

class AboutDlg;
class CommonLoadingView;
class ContentWidget;
class FileSystemNotifier;
class IClassroomLauncher;
class NavWidget;
class NetStatusListener;
class ReloginHttpHelper;
class TokenKeeper;

// The window a sign-in opens. It owns what lives exactly as long as the user stays signed
// in (classroom launcher, token keep-alive, re-login requester, 401 listener), starts the
// push channel, shows the navigation bar beside the pages, hands courses to the launcher
// and signs the user out: from the menu, on a forced logout, when a re-login fails, for a
// reply code that ends the login, and when it is closed. One at a time.
class MainWindow : public ShadowDlg, public ResponseErrorLogoutTarget, public IScheduleHost {
    Q_OBJECT
public:
    using LauncherFactory = std::function<IClassroomLauncher*(QObject* parent)>;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The one main window, null before sign-in and after it is gone.
    static MainWindow* instance();
    // At start-up: on a screen too small for the scaled window while the system scaling is
    // on, scale by hand from now on and switch the system scaling off for later starts.
    static void adaptToScreen();
    // What makes the classroom launcher of every new window; tests give stand-ins. An empty
    // factory brings back the real launcher.
    static void setClassroomLauncherFactory(LauncherFactory factory);

    void EnterRoom(const CourseInfo& info) override;
    void EnterRoomReplay(const CourseInfo& info) override;
    void checkOpenGLMode();

    NavWidget* navWidget() const { return m_navWidget; }
    ContentWidget* contentWidget() const { return m_contentWidget; }
    TokenKeeper* tokenKeeper() const { return m_tokenKeeper; }
    IClassroomLauncher* classroomLauncher() const { return m_classroomLauncher; }
    ReloginHttpHelper* reloginHelper() const { return m_reloginHttp; }
    AboutDlg* aboutDlg() const { return m_aboutDlg; }
    FileSystemNotifier* fileSystemNotifier() const { return m_fileSystemNotifier; }
    CommonLoadingView* loadingView() const { return m_loadingView; }
    bool isLogout() const { return m_isLogout; }
    QString logoutDetail() const { return m_logoutDetail; }

signals:
    void reloginSucceed();
    void sigLogout(QString detail);

public slots:
    void navTo(int type);
    void doLogout(const QString& detail = QString()) override;
    void slotForceLogout();
    // A conversion that failed opens the transcode-failure box.
    void slotFileTransFailed(VX::FileStatusInfo info);
    void relogin();
    void showNickNameSetting(VX::CourseInfo course_info);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void initUi();
    void createConnections();
    void logout(const QString& detail);
    // Everything a sign-out ends, once, in a fixed order.
    void signOut();
    void showAboutDlg();
    void onClearAllCacheStart();
    void onClearAllCacheFinished();
    void onAppMessage(const QString& message);
    void toast(const QString& text);

    NavWidget* m_navWidget = nullptr;
    ContentWidget* m_contentWidget = nullptr;
    TokenKeeper* m_tokenKeeper = nullptr;
    bool m_isLogout = false;
    QString m_logoutDetail;
    AboutDlg* m_aboutDlg = nullptr;
    FileSystemNotifier* m_fileSystemNotifier = nullptr;
    NetStatusListener* m_netStatusListener = nullptr;
    ReloginHttpHelper* m_reloginHttp = nullptr;
    IClassroomLauncher* m_classroomLauncher = nullptr;
    CommonLoadingView* m_loadingView = nullptr;
    QStackedWidget* m_stack = nullptr;
    bool m_signedOut = false;
    // One re-login attempt per login.
    bool m_reloginTried = false;
};

} // namespace VX
