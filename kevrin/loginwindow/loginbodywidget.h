#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QRegExpValidator;

namespace VX {

class LoginEditWidget;

// The password page: phone, password, login button and the reset link. It only collects
// input; the login window sends the login.
class LoginBodyWidget : public QFrame {
    Q_OBJECT
public:
    explicit LoginBodyWidget(QWidget* parent = nullptr);

    virtual void initUi();

    // Phone without any blank or tab.
    QString account() const;
    // Second field as typed.
    QString password() const;
    void setAccount(const QString& account);
    void setSecondText(const QString& text);
    void focusFirstEdit();
    void setLoggingIn();
    void resetLoginButton();

    LoginEditWidget* phoneField() const { return m_phoneEdit; }
    LoginEditWidget* secondField() const { return m_secondEdit; }
    QPushButton* loginButton() const { return m_loginBtn; }
    QLabel* tipLabel() const { return m_tipLabel; }
    QPushButton* resetLink() const { return m_resetPwdBtn; }

    static QString stripBlanks(const QString& text);
    // Validators shared by the pages and the reset dialog.
    static QRegExpValidator* makePhoneValidator(QObject* parent);
    static QRegExpValidator* makeCodeValidator(QObject* parent);

signals:
    void loginStart();
    void signalResetPwd(QString acc);

public slots:
    virtual void slotTextChanged(const QString& txt);
    void slotResetPassword();

protected:
    virtual LoginEditWidget* createSecondEdit();

    LoginEditWidget* m_phoneEdit = nullptr;
    LoginEditWidget* m_secondEdit = nullptr;
    QPushButton* m_loginBtn = nullptr;
    QLabel* m_tipLabel = nullptr;
    QHBoxLayout* m_resetLayout = nullptr;
    QPushButton* m_resetPwdBtn = nullptr;
};

} // namespace VX
