/*
 * Offers the owner of the page a narrow interface: signals say what the user wants, and a few
 * calls show the outcome. The usual order is sigLoginStart, then setLoggingIn while the request
 * runs, then resetLoginButton and showError if it fails.
 */
#pragma once

#include <QWidget>

// Forward declarations are enough for the pointers held here; users of the getters include the
// full headers themselves.
class QLabel;
class QPushButton;
class PLoginEditWidget;
class PLoginTabWidget;
class PLoginVerifyEditWidget;

namespace VX {
class VerifyHttpHelper;
}

// The text-message code page of the compact login. It asks for codes itself; the page
// stack sends the login.
class PVerifyLoginWidget : public QWidget {
    Q_OBJECT
public:
    explicit PVerifyLoginWidget(QWidget* parent = nullptr);

    // Phone without blanks and tabs.
    QString account() const;
    // As typed.
    QString code() const;
    void setAccount(const QString& account);
    // Lasts until resetLoginButton is called; the page does not end the busy state by itself.
    void setLoggingIn();
    void resetLoginButton();
    void showError(const QString& text);

    PLoginTabWidget* tabWidget() const { return m_tab; }
    QLabel* tipLabel() const { return m_tip; }
    PLoginEditWidget* phoneField() const { return m_phone; }
    PLoginVerifyEditWidget* codeField() const { return m_code; }
    QPushButton* loginButton() const { return m_loginBtn; }
    QLabel* errorIcon() const { return m_errIcon; }
    QLabel* errorLabel() const { return m_errDetail; }
    // Null until the first code request with an acceptable phone.
    VX::VerifyHttpHelper* verifyHelper() const { return m_verifyHelper; }

signals:
    void sigFetchMsgCodeSucceed();
    void sigChange2AccLogin();
    // Carries no data: the receiver fetches the input with account() and code(). It is emitted
    // only when both fields are filled.
    void sigLoginStart();

public slots:
    void slotFetchMsgCode();
    void slotAccountTextChanged(QString txt);
    void slotVerifyTextChanged(QString txt);
    void slotWidgetVerifyFocusIn();
    void slotWidgetVerifyFocusOut();
    void slotStartLogin();

private:
    void setupUi();
    bool bothFieldsFilled() const;

    PLoginTabWidget* m_tab = nullptr;
    QLabel* m_tip = nullptr;
    PLoginEditWidget* m_phone = nullptr;
    PLoginVerifyEditWidget* m_code = nullptr;
    QLabel* m_errIcon = nullptr;
    QLabel* m_errDetail = nullptr;
    QPushButton* m_loginBtn = nullptr;
    VX::VerifyHttpHelper* m_verifyHelper = nullptr;
};
