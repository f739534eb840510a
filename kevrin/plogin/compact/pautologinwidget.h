/*
 * Declares the page that runs one automatic login at a time and keeps its credentials for a retry.
 * The outcome is split: success and refusal leave by signal, while a network error is handled on
 * the page itself.
 */
#pragma once

#include "kevrin/settings/loginresponse.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace VX {
class LoginHttpHelper;
class LottieView;
class RoundImgLabel;
}

// The automatic-login page of the compact login: signs the remembered user in with the
// stored credentials and reports the outcome by signal.
class PAutoLoginWidget : public QWidget {
    Q_OBJECT
public:
    // Logining is also the value before the first startLogin, so it does not prove that a request
    // is under way.
    enum LoginState { Logining = 0, NetError = 1, Done = 2 };

    explicit PAutoLoginWidget(QWidget* parent = nullptr);

    // flag 2: password is already the digest and goes out unchanged.
    void startLogin(const QString& account, const QString& password, int flag);
    // Updates the look and the status only; it neither sends nor cancels a request.
    void setOnState(LoginState state);
    void onLoginDone(const VX::LoginResponse& response);

    LoginState status() const { return m_status; }
    QString account() const { return m_account; }
    int flag() const { return m_flag; }
    // Null until the first startLogin.
    VX::LoginHttpHelper* loginHelper() const { return m_loginHelper; }
    QLabel* stateLabel() const { return m_stateLabel; }
    QPushButton* retryButton() const { return m_retryBtn; }
    VX::LottieView* animation() const { return m_animation; }
    VX::RoundImgLabel* avatar() const { return m_avatar; }
    QString avatarPath() const { return m_avatarPath; }

signals:
    void sigAutoLoginSucc(VX::LoginResponse response);
    void sigAutoLoginFailed(QString details);

public slots:
    void slotLoginFinished(VX::LoginResponse resp);
    void slotLoginNetError();

private:
    void setupUi();
    void loadAvatar();

    QString m_account;
    // Kept in the form startLogin received it, since the retry sends it again with the same
    // m_flag.
    QString m_password;
    VX::RoundImgLabel* m_avatar = nullptr;
    QLabel* m_stateLabel = nullptr;
    VX::LottieView* m_animation = nullptr;
    VX::LoginHttpHelper* m_loginHelper = nullptr;
    LoginState m_status = Logining;
    int m_flag = 0;
    QPushButton* m_retryBtn = nullptr;
    // Path of the image now shown, compared before a new one is set.
    QString m_avatarPath;
};
