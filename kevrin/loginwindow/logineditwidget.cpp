/*
 * Builds one input field of the login forms, where the kind picks the placeholder, length limit,
 * echo mode and use of the side button. The constructor does all the set-up; later edits leave as
 * the widget's own textChanged. Subclasses can reach the row layout to add widgets of their own.
 */
#include "kevrin/loginwindow/logineditwidget.h"

#include "kevrin/loginshared/loginedit.h"
#include "kevrin/loginshared/loginshared.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

namespace {

// Counts blanks too, which the phone validator lets through around the digits.
constexpr int kPhoneMaxLength = 15;
constexpr int kPasswordMaxLength = 32;

} // namespace

LoginEditWidget::LoginEditWidget(int kind, QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("LoginEditWidget"));
    setFixedSize(222, 40);

    m_edit = new LoginEdit(this);
    m_edit->setObjectName(QStringLiteral("LoginEditWidget_edit"));
    m_edit->setFixedHeight(30);
    // Digits and passwords are typed directly, never composed.
    m_edit->setAttribute(Qt::WA_InputMethodEnabled, false);

    m_sideButton = new QPushButton(this);
    m_sideButton->setCursor(Qt::PointingHandCursor);

    switch (kind) {
    case PhoneKind:
        m_edit->setPlaceholderText(loginText("IDS_PLEASE_INPUT_PHONE_NUM"));
        m_edit->setMaxLength(kPhoneMaxLength);
        m_sideButton->hide();
        break;
    case PasswordKind:
        m_edit->setPlaceholderText(loginText("IDS_PLEASE_INPUT_PASSWORD"));
        m_edit->setEchoMode(QLineEdit::Password);
        m_edit->setMaxLength(kPasswordMaxLength);
        m_edit->setContextMenuPolicy(Qt::NoContextMenu);
        m_sideButton->setObjectName(QStringLiteral("LoginEditWidget_visible"));
        m_sideButton->setCheckable(true);
        m_sideButton->setToolTip(loginText("IDS_DISPLAY_PASSWORD"));
        // The button has already toggled when clicked arrives, so isChecked() is the new state:
        // checked shows the password.
        connect(m_sideButton, &QPushButton::clicked, this, [this]() {
            m_edit->setEchoMode(m_sideButton->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
        });
        break;
    case CodeKind:
    // An unknown kind is set up as a code field, with no length limit and a bare button that the
    // subclass fills in.
    default:
        m_edit->setPlaceholderText(loginText("IDS_PLEASE_INPUT_MESSAGING"));
        break;
    }

    auto* editBox = new QVBoxLayout;
    editBox->setContentsMargins(0, 0, 0, 0);
    editBox->setSpacing(0);
    editBox->addStretch();
    editBox->addWidget(m_edit);
    editBox->addStretch();

    m_rowLayout = new QHBoxLayout(this);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    // The edit takes index 0 and the button index 1; LoginVerifyEditWidget inserts its splitter by
    // these positions.
    m_rowLayout->addLayout(editBox);
    m_rowLayout->addWidget(m_sideButton);

    connect(m_edit, &QLineEdit::textChanged, this, &LoginEditWidget::textChanged);
}

QString LoginEditWidget::text() const
{
    return m_edit->text();
}

void LoginEditWidget::setText(const QString& text)
{
    m_edit->setText(text);
}

} // namespace VX
