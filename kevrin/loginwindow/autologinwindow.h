#pragma once

#include "base/widgets/shadowdlg.h"
#include "kevrin/settings/loginresponse.h"

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace VX {

class LoginHttpHelper;
class LottieView;
class RoundImgLabel;

// Signs the remembered user in without asking: avatar, a state line and a waiting
// animation; a retry after a network error; back to a login window on a refusal.
class AutoLoginWindow : public ShadowDlg {
    Q_OBJECT
public:
    enum LoginState { Logining = 0, NetError = 1, Done = 2 };

    // flag: the remembered login's flag; 2 means password is the service's digest.
    AutoLoginWindow(const QString& account, const QString& password, int flag, QWidget* parent = nullptr);

    void startLogin();
    void setOnState(LoginState state);
    void setMessageState(const QString& state);
    QPushButton* retryButton();

    // First file in folder whose name contains namePart; empty when none.
    static QString findAvatarFile(const QString& folder, const QString& namePart);

    LoginState status() const { return m_status; }
    LoginHttpHelper* loginHelper() const { return m_loginHelper; }
    QLabel* messageLabel() const { return m_msgLabel; }
    RoundImgLabel* avatarLabel() const { return m_avatar; }
    LottieView* animation() const { return m_animation; }
    QTimer* closeDelayTimer() const { return m_closeTimer; }
    QString avatarPath() const { return m_avatarPath; }
    bool retryButtonMade() const { return m_retryBtn != nullptr; }

private slots:
    void slotLoginFinished(const VX::LoginResponse& response);
    void slotLoginNetError(int code, const QString& msg);
    void slotCloseDelayTimeout();

private:
    void onLoginDone(const LoginResponse& response);
    void clearLayout();

    QString m_account;
    QString m_password;
    LoginHttpHelper* m_loginHelper = nullptr;
    RoundImgLabel* m_avatar = nullptr;
    QLabel* m_msgLabel = nullptr;
    LottieView* m_animation = nullptr;
    QPushButton* m_retryBtn = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QTimer* m_closeTimer = nullptr;
    LoginState m_status = Logining;
    int m_flag = 0;
    QString m_avatarPath;
};

} // namespace VX
