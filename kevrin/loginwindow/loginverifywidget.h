/*
 * Declares a page that keeps the base form but swaps its second field and adds the request that
 * fills it.
 */
#pragma once

#include "kevrin/loginwindow/loginbodywidget.h"

namespace VX {

class LoginVerifyEditWidget;
class VerifyHttpHelper;

// The text-message code page; it asks for codes itself.
class LoginVerifyWidget : public LoginBodyWidget {
    Q_OBJECT
public:
    explicit LoginVerifyWidget(QWidget* parent = nullptr);

    void initUi() override;
    // Null until initUi() has run, as the base creates the field there.
    LoginVerifyEditWidget* codeField() const;

signals:
    void fetchMsgCodeSucceed();

public slots:
    void slotFetchMsgCode();
    void slotAccountTextChanged(const QString& txt);

protected:
    LoginEditWidget* createSecondEdit() override;

private:
    VerifyHttpHelper* m_verifyHelper = nullptr;
};

} // namespace VX
