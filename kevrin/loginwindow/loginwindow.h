/*
 * Declares one window that gathers sign-in, update-check and password-reset results as slots, so
 * their outcomes meet in a single object. The two pages sit in one QStackedWidget with a tab
 * button each. Each way of signing in has its own pair of slots, one for the server's response and
 * one for a network error. The pointers start as null, and test or start-up code reaches the parts
 * through the plain accessors.
 */
#pragma once

#include "base/widgets/shadowdlg.h"
#include "kevrin/settings/loginresponse.h"

#include <QPointer>

class QLabel;
class QStackedWidget;

namespace VX {

class IUpdateCheck;
class LoginBodyWidget;
class LoginHttpHelper;
class LoginTabButton;
class LoginVerifyWidget;
class ResetPasswordDlg;

// The first window: code and password login under two tabs, the update check before it
// shows, the hand-over to the automatic login, the reset dialog and the main window.
class LoginWindow : public ShadowDlg {
    Q_OBJECT
public:
    explicit LoginWindow(QWidget* parent = nullptr);
    ~LoginWindow() override;

    // main calls this on a window it has not shown yet. With the noCheckUpdate argument it shows
    // the window itself and calls tryAutoLogin instead.
    void checkUpdate();
    void tryAutoLogin();
    void showLogoutMessage(const QString& message);
    void enterMainWindow(const LoginResponse& reply);
    void lockPage();
    void unlockPage();

    // The check to run instead of the real update checker; the window takes it over.
    // Only before the first checkUpdate.
    void setUpdateCheck(IUpdateCheck* check);
    IUpdateCheck* updateCheck() const { return m_updateChecker; }

    LoginBodyWidget* passwordPage() const { return m_loginBodyWidget; }
    LoginVerifyWidget* codePage() const { return m_loginVerifyWidget; }
    LoginHttpHelper* loginHelper() const { return m_loginHelper; }
    QStackedWidget* pageStack() const { return m_stackedWidget; }
    LoginTabButton* codeTab() const { return m_verifyTab; }
    LoginTabButton* passwordTab() const { return m_simpleTab; }
    // Not inline like its neighbours: reading the QPointer needs the complete ResetPasswordDlg
    // type, which is only forward-declared here.
    ResetPasswordDlg* resetDialog() const;

    static constexpr int kCodePageIndex = 0;
    static constexpr int kPasswordPageIndex = 1;

public slots:
    void slotMinimize();
    void onTabClicked(int type);

private slots:
    void simpleLogin();
    void verifyLogin();
    // The VX:: prefix stays although the class is inside the namespace, because Qt's meta-object
    // system records parameter types as they are spelled.
    void slotLoginResponse(const VX::LoginResponse& response);
    void slotLoginNetError(int code, const QString& msg);
    void slotVerifyLoginResponse(const VX::VerifyCodeLoginResponse& response);
    void slotVerifyLoginNetError(int code, const QString& msg);
    void slotResetPassword(const QString& account);
    void slotBack2Login(const QString& account, bool succ);
    void slotCheckUpdateSucceed(bool need_update);
    void slotCheckUpdateFailed(int code, const QString& errMsg);
    void onCheckHotfixSucceed(bool needUpdate);
    void onCheckHotfixFailed();
    void onAppMessage(const QString& message);

private:
    void initUi();
    void createConnections();
    void onVerifyTabClicked();
    void onSimpleTabClicked();
    void showAndTryAutoLogin();
    LoginBodyWidget* currentPage() const;

    LoginBodyWidget* m_loginBodyWidget = nullptr;
    LoginVerifyWidget* m_loginVerifyWidget = nullptr;
    LoginHttpHelper* m_loginHelper = nullptr;
    QStackedWidget* m_stackedWidget = nullptr;
    IUpdateCheck* m_updateChecker = nullptr;
    LoginTabButton* m_verifyTab = nullptr;
    LoginTabButton* m_simpleTab = nullptr;
    // Turns null by itself when the dialog is destroyed, so it must be tested before use.
    QPointer<ResetPasswordDlg> m_resetDlg;
};

} // namespace VX
