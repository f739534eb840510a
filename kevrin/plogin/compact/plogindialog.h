#pragma once

#include "base/widgets/shadowdlg.h"

class PLoginWidget;

namespace VX {
class IUpdateCheck;
}

// The compact login: one frameless dialog with the page stack, the update and hotfix
// checks before it shows, and the hand-over to the main window after a sign-in.
class PLoginDialog : public VX::ShadowDlg {
    Q_OBJECT
public:
    explicit PLoginDialog(QWidget* parent = nullptr);

    void CenterToParent() override;
    void checkUpdate();
    void tryAutoLogin();
    void startAutoLogin(const QString& account, const QString& password, int flag);
    void showLogoutMessage(const QString& account, const QString& message);

    // The check to run instead of the real update checker; the dialog takes it over.
    // Only before the first checkUpdate.
    void setUpdateCheck(VX::IUpdateCheck* check);
    VX::IUpdateCheck* updateCheck() const { return m_updateChecker; }
    PLoginWidget* loginWidget() const { return m_loginWidget; }

signals:
    void sigLoginSucc();
    void sigUpdateFinished();
    void sigUpdateFailed();

public slots:
    void slotCheckUpdateSucceed(bool need_update);
    void slotCheckUpdateFailed(int code, QString msg);
    void onCheckHotfixSucceed(bool needUpdate);
    void onCheckHotfixFailed();
    void slotLoginSucc();

private:
    void connectUpdateCheck();
    void showAndTryAutoLogin();
    void onAppMessage(const QString& message);
    void enterMainWindow();

    PLoginWidget* m_loginWidget = nullptr;
    VX::IUpdateCheck* m_updateChecker = nullptr;
};
