#include "kevrin/plogin/compact/presetpasswordwidget.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/http/loginhttphelper.h"
#include "kevrin/http/servererrortext.h"
#include "kevrin/http/verifyhttphelper.h"
#include "kevrin/plogin/compact/ploginedit.h"
#include "kevrin/plogin/compact/plogineditwidget.h"
#include "kevrin/plogin/compact/plogintabwidget.h"
#include "kevrin/plogin/compact/ploginverifyeditwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

constexpr int kPhoneLength = 11;
constexpr int kToastMs = 3000;

QString uiText(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

PResetPasswordWidget::PResetPasswordWidget(QWidget* parent)
    : QWidget(parent)
    , m_loginHelper(new VX::LoginHttpHelper(this))
    , m_verifyHelper(new VX::VerifyHttpHelper(this))
{
    setupUi();

    m_tab->setTabType(PLoginTabWidget::ResetPwdTab);
    m_code->setObjectName(QStringLiteral("PLoginVerifyEditWidget"));
    m_newPwdLabel->setText(uiText("IDS_NEW_PASSWORD"));
    m_phone->setType(PLoginEditWidget::PhoneType);
    m_newPwd->setType(PLoginEditWidget::PlainPasswordType);
    m_repeatPwd->setType(PLoginEditWidget::PlainPasswordType);
    m_newPwd->lineEdit()->setPlaceholderText(uiText("IDS_INPUT_NEW_PASSWORD"));
    m_repeatPwd->lineEdit()->setPlaceholderText(uiText("IDS_CONFIRM_NEW_PASSWORD"));
    m_visibleBtn->setCheckable(true);
    m_visibleBtn->setCursor(Qt::PointingHandCursor);
    m_tip->setText(uiText("IDS_PASSWORD_TIP").arg(kMinPasswordLength).arg(kMaxPasswordLength));
    m_errIcon->hide();
    m_errIcon->setFixedSize(12, 12);
    m_newPwd->lineEdit()->setMaxLength(kMaxPasswordLength);
    m_repeatPwd->lineEdit()->setMaxLength(kMaxPasswordLength);
    m_resetBtn->setObjectName(QStringLiteral("PBtnResetPwd"));
    m_resetBtn->setText(uiText("IDS_RESET"));
    m_resetBtn->setEnabled(false);
    setMinimumWidth(0);
    setMaximumWidth(65535);

    connect(m_resetBtn, &QPushButton::clicked, this, &PResetPasswordWidget::slotResetPwdBtnClicked);
    connect(m_loginHelper, &VX::LoginHttpHelper::signalResetPwdNetworkError, this,
            &PResetPasswordWidget::slotResetPwdNetError);
    connect(m_loginHelper, &VX::LoginHttpHelper::signalResetPwdResponse, this,
            &PResetPasswordWidget::slotResetPwdResponse);
    connect(m_verifyHelper, &VX::VerifyHttpHelper::fetchMsgCodeRejected, this, [this](const QString& detail) {
        m_code->stopCountdown();
        showTip(detail, true);
    });
    connect(m_verifyHelper, &VX::VerifyHttpHelper::fetchMsgCodeNetError, this,
            [this](int, const QString&) { showTip(uiText("IDS_FETCH_MSG_CODE_NET_ERROR"), true); });
    connect(m_verifyHelper, &VX::VerifyHttpHelper::fetchMsgCodeWaitAmonment, this, [this](const QString& detail) {
        m_code->stopCountdown();
        showTip(detail, true);
    });
    connect(m_visibleBtn, &QPushButton::clicked, this, [this]() {
        const QLineEdit::EchoMode mode = m_visibleBtn->isChecked() ? QLineEdit::Normal : QLineEdit::Password;
        m_newPwd->lineEdit()->setEchoMode(mode);
        m_repeatPwd->lineEdit()->setEchoMode(mode);
    });
    connect(m_code, &PLoginVerifyEditWidget::sigFetchMsgCode, this, &PResetPasswordWidget::slotFetchMsgCode);
    connect(m_phone, &PLoginEditWidget::sigTextChanged, this, &PResetPasswordWidget::slotAccountTextChanged);
    connect(m_code, &PLoginVerifyEditWidget::sigTextChanged, this, &PResetPasswordWidget::slotTextChanged);
    connect(m_newPwd, &PLoginEditWidget::sigTextChanged, this, &PResetPasswordWidget::slotTextChanged);
    connect(m_repeatPwd, &PLoginEditWidget::sigTextChanged, this, &PResetPasswordWidget::slotTextChanged);
}

void PResetPasswordWidget::setupUi()
{
    setObjectName(QStringLiteral("PResetPasswordWidget"));
    resize(375, 470);
    setMinimumSize(375, 434);
    setMaximumSize(375, 494);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(30, 0, 30, 0);

    layout->addSpacing(32);
    m_tab = new PLoginTabWidget(this);
    m_tab->setObjectName(QStringLiteral("widgetTab"));
    m_tab->setFixedHeight(28);
    layout->addWidget(m_tab);
    layout->addSpacing(20);

    m_phone = new PLoginEditWidget(this);
    m_phone->setObjectName(QStringLiteral("widgetPhone"));
    m_phone->setFixedHeight(58);
    layout->addWidget(m_phone);

    m_code = new PLoginVerifyEditWidget(this);
    m_code->setObjectName(QStringLiteral("widgetVerify"));
    m_code->setFixedHeight(58);
    layout->addWidget(m_code);
    layout->addSpacing(26);

    auto* labelRow = new QHBoxLayout;
    labelRow->setSpacing(0);
    m_newPwdLabel = new QLabel(this);
    m_newPwdLabel->setObjectName(QStringLiteral("labelNewPwd"));
    m_newPwdLabel->setFixedWidth(48);
    labelRow->addWidget(m_newPwdLabel);
    labelRow->addStretch();
    m_visibleBtn = new QPushButton(this);
    m_visibleBtn->setObjectName(QStringLiteral("pushButtonVisible"));
    m_visibleBtn->setFixedSize(20, 20);
    labelRow->addWidget(m_visibleBtn);
    layout->addLayout(labelRow);

    m_newPwd = new PLoginEditWidget(this);
    m_newPwd->setObjectName(QStringLiteral("widgetPwdNew"));
    m_newPwd->setFixedHeight(58);
    layout->addWidget(m_newPwd);

    m_repeatPwd = new PLoginEditWidget(this);
    m_repeatPwd->setObjectName(QStringLiteral("widgetPwdNew2"));
    m_repeatPwd->setFixedHeight(58);
    layout->addWidget(m_repeatPwd);
    layout->addSpacing(6);

    auto* tipRow = new QHBoxLayout;
    tipRow->setSpacing(2);
    tipRow->addStretch();
    m_errIcon = new QLabel(this);
    m_errIcon->setObjectName(QStringLiteral("labelErrIcon"));
    tipRow->addWidget(m_errIcon);
    m_tip = new QLabel(this);
    m_tip->setObjectName(QStringLiteral("labelPwdTip"));
    tipRow->addWidget(m_tip);
    layout->addLayout(tipRow);
    layout->addSpacing(24);

    m_resetBtn = new QPushButton(this);
    m_resetBtn->setObjectName(QStringLiteral("btnResetPwd"));
    m_resetBtn->setFixedHeight(44);
    layout->addWidget(m_resetBtn);
    layout->addStretch();
}

QString PResetPasswordWidget::account() const
{
    return m_phone->textWithoutWhitespace();
}

void PResetPasswordWidget::setAccount(const QString& account)
{
    m_phone->setAccount(account);
}

void PResetPasswordWidget::showTip(const QString& text, bool isError)
{
    if (isError) {
        m_errIcon->show();
        m_tip->setStyleSheet(QStringLiteral("color:#F14242"));
    }
    m_tip->setText(text);
}

QString PResetPasswordWidget::passwordProblem(const QString& newPwd, const QString& again)
{
    if (newPwd != again)
        return uiText("IDS_NEW_PASSWORD_NOT_SAME");
    const bool lengthOk = newPwd.size() >= kMinPasswordLength && newPwd.size() <= kMaxPasswordLength;
    static const QRegularExpression letter(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression digit(QStringLiteral("[0-9]"));
    if (!lengthOk || !newPwd.contains(letter) || !newPwd.contains(digit))
        return uiText("IDS_PASSWORD_ERR_TIP").arg(kMinPasswordLength).arg(kMaxPasswordLength);
    return QString();
}

void PResetPasswordWidget::slotAccountTextChanged(QString txt)
{
    Q_UNUSED(txt)
    m_code->setFetchEnabled(!account().isEmpty());
}

void PResetPasswordWidget::slotTextChanged(QString txt)
{
    Q_UNUSED(txt)
    m_resetBtn->setEnabled(!account().isEmpty() && !m_code->lineEdit()->text().isEmpty()
                           && !m_newPwd->textWithoutBlanks().isEmpty()
                           && !m_repeatPwd->textWithoutBlanks().isEmpty());
}

void PResetPasswordWidget::slotFetchMsgCode()
{
    const QString phone = account();
    if (phone.size() != kPhoneLength) {
        showTip(uiText("IDS_PLEASE_ENTER_TRUE_PHONE_NUMER"), true);
        return;
    }
    m_code->startCountdown();
    m_verifyHelper->fetchMsgCode(phone, VX::MsgCodeForResetPassword);
    VX::ToastWidget::showToast(this, uiText("IDS_FETCHING_MSG_CODE"), kToastMs);
}

void PResetPasswordWidget::slotResetPwdBtnClicked()
{
    const QString newPwd = m_newPwd->textWithoutBlanks();
    const QString again = m_repeatPwd->textWithoutBlanks();
    const QString problem = passwordProblem(newPwd, again);
    if (!problem.isEmpty()) {
        showTip(problem, true);
        return;
    }
    m_loginHelper->resetPassword(account(), m_code->lineEdit()->text(), VX::passwordDigest(newPwd));
}

void PResetPasswordWidget::slotResetPwdNetError(int code, const QString& msg)
{
    VXLOG_INFO("", code, msg);
    showTip(uiText("IDS_NET_ERROR"), true);
}

void PResetPasswordWidget::slotResetPwdResponse(VX::CommonResponse commonRsp)
{
    if (commonRsp.code == 0) {
        emit sigBack2Login(account(), true);
        return;
    }
    showTip(VX::serverErrorText(commonRsp.code, commonRsp.msg), true);
}
