/*
 * Declares a dialog that owns its form and both request helpers but leaves navigation to its
 * listener. Buttons and text changes enter through private slots, requests go out through the
 * helpers, and their answers return as further slots. The field accessors expose live widgets, so
 * a change made through them runs the same slots as user input.
 */
#pragma once

#include "base/widgets/shadowdlg.h"
#include "kevrin/loginshared/loginshared.h"
#include "kevrin/settings/loginresponse.h"

class QLabel;
class QPushButton;

namespace VX {

class LoginEditWidget;
class LoginHttpHelper;
class LoginVerifyEditWidget;
class VerifyHttpHelper;

// Sets a new password with a text-message code; goes back to the login window by
// signalBack2Login.
class ResetPasswordDlg : public ShadowDlg {
    Q_OBJECT
public:
    explicit ResetPasswordDlg(QWidget* parent = nullptr);

    void setAccount(const QString& account);
    // Phone without any blank or tab.
    QString account() const;

    // Aliases of the shared limits, so the input pattern here cannot drift from the constants in
    // loginshared.h.
    static constexpr int kMinPasswordLength = kMinNewPasswordLength;
    static constexpr int kMaxPasswordLength = kMaxNewPasswordLength;
    // For hints about the typed passwords; server and network failures use kLoginToastMs.
    static constexpr int kTipToastMs = 1500;

    QPushButton* backButton() const { return m_backBtn; }
    LoginEditWidget* phoneField() const { return m_phoneEdit; }
    LoginVerifyEditWidget* codeField() const { return m_codeEdit; }
    LoginEditWidget* newPasswordField() const { return m_newPwdEdit; }
    LoginEditWidget* repeatPasswordField() const { return m_repeatPwdEdit; }
    QPushButton* resetButton() const { return m_resetBtn; }
    LoginHttpHelper* loginHelper() const { return m_loginHelper; }

signals:
    // account is the raw phone text and may contain blanks, unlike account().
    void signalBack2Login(QString account, bool succ);

private slots:
    void onBackBtnClicked();
    void onResetPwdBtnClicked();
    void slotResetPwdNetError(int code, const QString& msg);
    void slotResetPwdResponse(const VX::CommonResponse& response);
    void slotFetchMsgCode();
    void slotAccountTextChanged();
    void slotTextChanged();

private:
    void initUi();
    QString passwordTip() const;

    QPushButton* m_backBtn = nullptr;
    QLabel* m_titleLabel = nullptr;
    LoginEditWidget* m_phoneEdit = nullptr;
    LoginVerifyEditWidget* m_codeEdit = nullptr;
    QLabel* m_newPwdLabel = nullptr;
    LoginEditWidget* m_newPwdEdit = nullptr;
    LoginEditWidget* m_repeatPwdEdit = nullptr;
    QLabel* m_tipLabel = nullptr;
    QPushButton* m_resetBtn = nullptr;
    // Both helpers are created with the dialog as parent, so they are destroyed with it and need
    // no delete.
    LoginHttpHelper* m_loginHelper = nullptr;
    VerifyHttpHelper* m_verifyHelper = nullptr;
};

} // namespace VX
