#pragma once

#include "kevrin/loginshared/loginshared.h"
#include "kevrin/settings/loginresponse.h"

#include <QWidget>

class QLabel;
class QPushButton;
class PLoginEditWidget;
class PLoginTabWidget;
class PLoginVerifyEditWidget;

namespace VX {
class LoginHttpHelper;
class VerifyHttpHelper;
}

// The password reset page of the compact login: a new password set with a text-message
// code. Every problem shows in the tip row under the password fields.
class PResetPasswordWidget : public QWidget {
    Q_OBJECT
public:
    explicit PResetPasswordWidget(QWidget* parent = nullptr);

    // Phone without blanks and tabs.
    QString account() const;
    void setAccount(const QString& account);
    void showTip(const QString& text, bool isError);

    // The text that refuses a new password and its repetition (blanks already removed);
    // empty when the pair may be sent.
    static QString passwordProblem(const QString& newPwd, const QString& again);

    static constexpr int kMinPasswordLength = VX::kMinNewPasswordLength;
    static constexpr int kMaxPasswordLength = VX::kMaxNewPasswordLength;

    PLoginTabWidget* tabWidget() const { return m_tab; }
    PLoginEditWidget* phoneField() const { return m_phone; }
    PLoginVerifyEditWidget* codeField() const { return m_code; }
    PLoginEditWidget* newPasswordField() const { return m_newPwd; }
    PLoginEditWidget* repeatPasswordField() const { return m_repeatPwd; }
    QPushButton* visibleButton() const { return m_visibleBtn; }
    QPushButton* resetButton() const { return m_resetBtn; }
    QLabel* tipLabel() const { return m_tip; }
    QLabel* errorIcon() const { return m_errIcon; }

signals:
    void sigBack2Login(QString account, bool succ);

public slots:
    void slotResetPwdBtnClicked();
    void slotResetPwdNetError(int code, const QString& msg);
    void slotResetPwdResponse(VX::CommonResponse commonRsp);
    void slotFetchMsgCode();
    void slotAccountTextChanged(QString txt);
    void slotTextChanged(QString txt);

private:
    void setupUi();

    VX::LoginHttpHelper* m_loginHelper = nullptr;
    VX::VerifyHttpHelper* m_verifyHelper = nullptr;
    PLoginTabWidget* m_tab = nullptr;
    PLoginEditWidget* m_phone = nullptr;
    PLoginVerifyEditWidget* m_code = nullptr;
    QLabel* m_newPwdLabel = nullptr;
    QPushButton* m_visibleBtn = nullptr;
    PLoginEditWidget* m_newPwd = nullptr;
    PLoginEditWidget* m_repeatPwd = nullptr;
    QLabel* m_errIcon = nullptr;
    QLabel* m_tip = nullptr;
    QPushButton* m_resetBtn = nullptr;
};
