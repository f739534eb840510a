/*
 * Joins the four login pages in one widget and gives the rest of the program a single object to
 * drive them. Page signals come in through slots that switch pages or start a login, and the login
 * helper's replies come in through others. The slot signatures follow those signals:
 * slotReset2AccLogin takes the phone and success flag that the reset page's sigBack2Login carries.
 */
#pragma once

#include "kevrin/settings/loginresponse.h"

#include <QWidget>

// Pointers are all this header needs of these types, so code that calls through one of the getters
// below must include that class's own header.
class QGridLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class PAccountLoginWidget;
class PAutoLoginWidget;
class PResetPasswordWidget;
class PVerifyLoginWidget;

namespace VX {
class LoginHttpHelper;
}

// The page stack of the compact login: automatic, code, password and reset pages. It
// sends the password and code logins, keeps the stored login and runs the sign-in steps.
class PLoginWidget : public QWidget {
    Q_OBJECT
public:
    explicit PLoginWidget(QWidget* parent = nullptr);

    void startAutoLogin(const QString& account, const QString& password, int flag);
    void showLogoutMessage(const QString& account, const QString& message);
    QString currentAccount() const;
    QString currentPassword() const;
    void lockPages();
    void unlockPages();
    void finishLogin(const VX::LoginResponse& reply);

    // Reads the stored m_account and not a page's input field, so it need not equal what the user
    // has typed.
    QString rememberedAccount() const { return m_account; }
    VX::LoginHttpHelper* loginHelper() const { return m_loginHelper; }
    QStackedWidget* stackedWidget() const { return m_stack; }
    QPushButton* backButton() const { return m_backBtn; }
    QLabel* versionLabel() const { return m_versionLabel; }
    PAutoLoginWidget* autoLoginPage() const { return m_autoPage; }
    PVerifyLoginWidget* verifyPage() const { return m_verifyPage; }
    PAccountLoginWidget* accountPage() const { return m_accountPage; }
    PResetPasswordWidget* resetPage() const { return m_resetPage; }

signals:
    void sigLoginSucc();

public slots:
    void slotVerify2AccLogin();
    void slotAcc2VerifyLogin();
    void slotBack2AccLogin();
    void slotReset2AccLogin(QString account, bool succ);
    void slotResetPwd(QString acc);
    void slotAccLogin();
    void slotVerifyLogin();
    void slotLoginNetError(int code, const QString& msg);
    void slotLoginResponse(VX::LoginResponse response);
    void slotVerifyLoginResponse(VX::VerifyCodeLoginResponse resp);
    void slotVerifyLoginNetError();
    void slotLoginDone(const VX::LoginResponse& response);
    void slotAutoLoginFailed(QString details);

private:
    void setupUi();
    void showPage(QWidget* page, bool backVisible);

    // These pointers start null, so the inline getters return null until the widgets have been
    // built.
    QGridLayout* m_layout = nullptr;
    QString m_account;
    VX::LoginHttpHelper* m_loginHelper = nullptr;
    PAutoLoginWidget* m_autoPage = nullptr;
    PVerifyLoginWidget* m_verifyPage = nullptr;
    PAccountLoginWidget* m_accountPage = nullptr;
    PResetPasswordWidget* m_resetPage = nullptr;
    QPushButton* m_backBtn = nullptr;
    QLabel* m_logoLabel = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_versionLabel = nullptr;
};
