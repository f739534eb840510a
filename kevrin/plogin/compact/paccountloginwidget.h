/*
 * Declares a page that holds no login state of its own: the input lives in the two edit fields,
 * and results come back through its setters.
 */
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class PLoginEditWidget;
class PLoginTabWidget;

// The password page of the compact login. It collects and checks the input; the page
// stack sends the login.
class PAccountLoginWidget : public QWidget {
    Q_OBJECT
public:
    explicit PAccountLoginWidget(QWidget* parent = nullptr);

    // Phone without blanks and tabs.
    QString account() const;
    // As typed.
    QString password() const;
    void setAccount(const QString& account);
    // Pairs with resetLoginButton, which the caller runs once the attempt has ended.
    void setLoggingIn();
    void resetLoginButton();
    void showError(const QString& text);

    // The accessors lend out the page's widgets; callers must not delete them.
    PLoginTabWidget* tabWidget() const { return m_tab; }
    PLoginEditWidget* phoneField() const { return m_phone; }
    PLoginEditWidget* passwordField() const { return m_password; }
    QPushButton* loginButton() const { return m_loginBtn; }
    QPushButton* resetLink() const { return m_resetBtn; }
    QLabel* errorIcon() const { return m_errIcon; }
    QLabel* errorLabel() const { return m_errDetail; }

signals:
    void sigChange2VerifyLogin();
    void sigLoginStart();
    // Carries the account as it stands at the click, possibly empty.
    void sigResetPwd(QString acc);

public slots:
    void slotTextChanged(QString txt);
    void slotResetPassword();
    void slotStartLogin();

private:
    void setupUi();
    bool bothFieldsFilled() const;

    // Null until setupUi has run, which the constructor does before anything else.
    PLoginTabWidget* m_tab = nullptr;
    PLoginEditWidget* m_phone = nullptr;
    PLoginEditWidget* m_password = nullptr;
    QLabel* m_errIcon = nullptr;
    QLabel* m_errDetail = nullptr;
    QPushButton* m_loginBtn = nullptr;
    QPushButton* m_resetBtn = nullptr;
};
