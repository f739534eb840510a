/*
 * Takes a phone and a text-message code and announces when a login may be sent. Each text change
 * re-evaluates the buttons, and a button click or the enter key ends in slotStartLogin, which
 * emits sigLoginStart if both fields are filled. Code requests go through a VerifyHttpHelper that
 * is made on first use. Whoever handles sigLoginStart reads account() and code(), and reports back
 * through setLoggingIn, resetLoginButton and showError.
 */
#include "kevrin/plogin/compact/pverifyloginwidget.h"

#include "kevrin/loginshared/loginshared.h"
#include "kevrin/plogin/compact/ploginedit.h"
#include "kevrin/plogin/compact/plogineditwidget.h"
#include "kevrin/plogin/compact/ploginpageparts.h"
#include "kevrin/plogin/compact/plogintabwidget.h"
#include "kevrin/plogin/compact/ploginverifyeditwidget.h"
#include "kevrin/plogin/verifyhttphelper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PVerifyLoginWidget::PVerifyLoginWidget(QWidget* parent)
    : QWidget(parent)
{
    // The lines below use widgets that exist only after this call.
    setupUi();

    m_loginBtn->setObjectName(QStringLiteral("PBtnVerifyLogin"));
    // The style rules in the two focus slots select the field by this object name. Under another
    // name the border colour would no longer change.
    m_code->setObjectName(QStringLiteral("PLoginVerifyEditWidget"));
    m_tab->setTabType(PLoginTabWidget::VerifyTab);
    m_tip->setText(VX::loginText("IDS_SIGN_IN_TIP"));
    m_phone->setType(PLoginEditWidget::PhoneType);
    // The text-change slot is connected only further down, so the starting state of the code
    // request has to be set by hand here.
    if (m_phone->textWithoutWhitespace().isEmpty())
        m_code->setFetchEnabled(false);
    m_loginBtn->setText(VX::loginText("IDS_LOGIN"));
    m_loginBtn->setEnabled(false);

    connect(m_phone, &PLoginEditWidget::sigTextChanged, this, &PVerifyLoginWidget::slotAccountTextChanged);
    connect(m_code, &PLoginVerifyEditWidget::sigFetchMsgCode, this, &PVerifyLoginWidget::slotFetchMsgCode);
    connect(m_code, &PLoginVerifyEditWidget::sigFocusIn, this, &PVerifyLoginWidget::slotWidgetVerifyFocusIn);
    connect(m_code, &PLoginVerifyEditWidget::sigFocusOut, this, &PVerifyLoginWidget::slotWidgetVerifyFocusOut);
    connect(m_code, &PLoginVerifyEditWidget::sigTextChanged, this, &PVerifyLoginWidget::slotVerifyTextChanged);
    // One signal is passed straight on as another: the page does not switch itself but leaves that
    // to its owner.
    connect(m_tab, &PLoginTabWidget::sigChangeLoginTab, this, &PVerifyLoginWidget::sigChange2AccLogin);
    connect(m_loginBtn, &QPushButton::clicked, this, &PVerifyLoginWidget::slotStartLogin);
    // The enter key reaches slotStartLogin without passing through the button, so a disabled
    // button does not stop it. This is why the slot checks the fields itself.
    connect(m_phone->lineEdit(), &PLoginEdit::enterKeyPress, this, &PVerifyLoginWidget::slotStartLogin);
    connect(m_code->lineEdit(), &PLoginEdit::enterKeyPress, this, &PVerifyLoginWidget::slotStartLogin);
}

// Creates the widgets and their rows only. Input rules and connections follow in the constructor.
void PVerifyLoginWidget::setupUi()
{
    setObjectName(QStringLiteral("PVerifyLoginWidget"));
    resize(375, 454);
    QVBoxLayout* layout = PLoginPage::createColumn(this);

    layout->addSpacing(36);
    m_tab = new PLoginTabWidget(this);
    PLoginPage::addFixedRow(layout, m_tab, QStringLiteral("widgetTab"), 28);
    layout->addSpacing(10);

    m_tip = new QLabel(this);
    PLoginPage::addFixedRow(layout, m_tip, QStringLiteral("labelSignInTip"), 12);
    layout->addSpacing(26);

    m_phone = new PLoginEditWidget(this);
    PLoginPage::addFixedRow(layout, m_phone, QStringLiteral("widgetPhone"), 58);

    m_code = new PLoginVerifyEditWidget(this);
    PLoginPage::addFixedRow(layout, m_code, QStringLiteral("widgetVerify"), 58);
    layout->addSpacing(10);

    // Both label pointers are handed over to be filled in; showError later writes to these labels,
    // so it must not run before this.
    layout->addLayout(PLoginPage::createErrorRow(this, m_errIcon, m_errDetail));
    layout->addSpacing(80);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    m_loginBtn = new QPushButton(this);
    // Not the final name: the constructor sets PBtnVerifyLogin right after setupUi, so style rules
    // and lookups must use that one.
    m_loginBtn->setObjectName(QStringLiteral("btnVerifyLogin"));
    m_loginBtn->setFixedHeight(44);
    buttonRow->addWidget(m_loginBtn);
    layout->addLayout(buttonRow);
    layout->addStretch();
}

QString PVerifyLoginWidget::account() const
{
    return m_phone->textWithoutWhitespace();
}

QString PVerifyLoginWidget::code() const
{
    return m_code->lineEdit()->text();
}

void PVerifyLoginWidget::setAccount(const QString& account)
{
    m_phone->setAccount(account);
}

// Puts the page and its button into the busy state. resetLoginButton makes the same call with
// false and has to follow when a login ends without leaving the page.
void PVerifyLoginWidget::setLoggingIn()
{
    PLoginPage::setLoggingIn(this, m_loginBtn, true);
}

void PVerifyLoginWidget::resetLoginButton()
{
    PLoginPage::setLoggingIn(this, m_loginBtn, false);
}

void PVerifyLoginWidget::showError(const QString& text)
{
    PLoginPage::showError(m_errIcon, m_errDetail, text);
}

// The condition shared by the button state and slotStartLogin, so both agree on what complete
// input is. Blanks in the phone do not count, but a blank in the code does.
bool PVerifyLoginWidget::bothFieldsFilled() const
{
    return !m_phone->textWithoutBlanks().isEmpty() && !code().isEmpty();
}

// The phone affects two things: whether a code can be requested and whether the login can start.
// The second part is left to slotVerifyTextChanged, so that the rule stands in one place.
void PVerifyLoginWidget::slotAccountTextChanged(QString txt)
{
    m_code->setFetchEnabled(!m_phone->textWithoutBlanks().isEmpty());
    slotVerifyTextChanged(txt);
}

void PVerifyLoginWidget::slotVerifyTextChanged(QString txt)
{
    PLoginPage::followFields(m_loginBtn, txt, bothFieldsFilled());
}

// The selector names the field itself, so the coloured line is drawn under the whole field and not
// under the widgets inside it. Losing the focus sets the same rule in grey.
void PVerifyLoginWidget::slotWidgetVerifyFocusIn()
{
    m_code->setStyleSheet(QStringLiteral("QFrame#PLoginVerifyEditWidget{border-bottom : 1px solid #03B5AD;}"));
}

void PVerifyLoginWidget::slotWidgetVerifyFocusOut()
{
    m_code->setStyleSheet(QStringLiteral("QFrame#PLoginVerifyEditWidget{border-bottom : 1px solid #CCCCCC;}"));
}

// With a field still empty this does nothing and shows no message.
void PVerifyLoginWidget::slotStartLogin()
{
    if (bothFieldsFilled())
        emit sigLoginStart();
}

void PVerifyLoginWidget::slotFetchMsgCode()
{
    const QString phone = m_phone->textWithoutBlanks();
    const QString problem = PLoginPage::phoneProblem(phone);
    if (!problem.isEmpty()) {
        showError(problem);
        return;
    }
    // The helper is created once and kept. Routing its failures inside this block matters: done on
    // each request, it would connect the callbacks again, and one failure would be handled several
    // times.
    if (!m_verifyHelper) {
        m_verifyHelper = new VX::VerifyHttpHelper(this);
        VX::routeCodeRequestFailures(
            m_verifyHelper, this, [this]() { m_code->stopCountdown(); },
            [this](const QString& text) { showError(text); }, true);
    }
    PLoginPage::requestCode(m_verifyHelper, this, m_code, phone, VX::MsgCodeForLogin);
}
