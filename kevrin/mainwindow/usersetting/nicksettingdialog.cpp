/*
 * Lets the user type a nick name and hands it out through the ok signal once it passes the
 * validator; the dialog itself stores and sends nothing. Every edit runs checkNickNameValidator,
 * which switches the OK button, and onOkBtnClicked checks once more before emitting and closing.
 * Callers fill the field with setNick and connect to ok before showing the dialog.
 */
#include "kevrin/mainwindow/usersetting/nicksettingdialog.h"

#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "kevrin/plogin/nicknamevalidator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace VX {

namespace {

// Milliseconds the toast stays up.
constexpr int kToastMs = 3000;

QString uiText(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

} // namespace

NickSettingDialog::NickSettingDialog(QWidget* parent)
    : MaskLayerDlg(parent)
{
    // Closing destroys the dialog, so it must be created with new, and a caller must not use its
    // pointer after close. The destroyed signal tells callers that it has gone, whether by OK or
    // Cancel.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(300, 196);

    auto* title = new QLabel(uiText("IDS_EDIT_NICKNAME"), this);
    title->setObjectName(QStringLiteral("NickSettingDialogTitle"));
    title->setFixedSize(56, 20);
    title->move(122, 26);

    m_lineEdit = new QLineEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("NickSettingDialogLineEdit"));
    m_lineEdit->setFixedSize(227, 30);
    m_lineEdit->move(37, 55);
    m_lineEdit->setPlaceholderText(uiText("IDS_PLEASE_ENTER_NICK_NAME"));

    m_textLabel = new QLabel(uiText("IDS_NICK_NAME_SETTING_TEXT") + QLatin1Char('\n')
                                 + uiText("IDS_NICK_NAME_SETTING_TEXT2"),
                             this);
    m_textLabel->setObjectName(QStringLiteral("NickSettingDialogText"));
    m_textLabel->setMinimumSize(226, 34);
    m_textLabel->move(38, 94);

    m_cancelBtn = new QPushButton(uiText("IDS_CANCEL"), this);
    m_cancelBtn->setObjectName(QStringLiteral("CommonBtn2"));
    m_cancelBtn->setFixedSize(108, 28);
    m_cancelBtn->move(37, 148);

    m_okBtn = new QPushButton(uiText("IDS_CONFIRM"), this);
    m_okBtn->setObjectName(QStringLiteral("CommonBtn1"));
    m_okBtn->setFixedSize(108, 28);
    m_okBtn->move(155, 148);

    connect(m_lineEdit, &QLineEdit::textChanged, this, &NickSettingDialog::checkNickNameValidator);
    connect(m_cancelBtn, &QPushButton::clicked, this, [this]() { close(); });
    connect(m_okBtn, &QPushButton::clicked, this, &NickSettingDialog::onOkBtnClicked);
}

// Setting a different text emits textChanged, so the given name is validated at once. It is then
// selected, so that typing replaces it.
void NickSettingDialog::setNick(const QString& nick)
{
    m_lineEdit->setText(nick);
    m_lineEdit->selectAll();
}

void NickSettingDialog::checkNickNameValidator(const QString& text)
{
    if (NickNameValidator::isValidNickName(text, false)) {
        m_okBtn->setEnabled(true);
        m_textLabel->setObjectName(QStringLiteral("NickSettingDialogText"));
    } else {
        // OK stays disabled until an edit makes the text valid again.
        m_okBtn->setEnabled(false);
        ToastWidget::showToast(this, uiText("IDS_INPUT_VALID_NICKNAME"), kToastMs);
    }
    m_textLabel->style()->unpolish(m_textLabel);
    m_textLabel->style()->polish(m_textLabel);
}

void NickSettingDialog::onOkBtnClicked()
{
    // OK starts enabled, so an untouched field is checked here too.
    if (!NickNameValidator::isValidNickName(m_lineEdit->text(), false)) {
        // Reuses the edit check for its effects: it disables OK and shows the toast, and the
        // dialog stays open for a correction.
        checkNickNameValidator(m_lineEdit->text());
        return;
    }
    // Emitted before close, while the dialog and its field still exist.
    emit ok(m_lineEdit->text());
    close();
}

} // namespace VX
