/*
 * Builds one input field and keeps its parts in step with the text. setupUi creates the children,
 * the constructor wires them, and setType then applies the limits, echo mode and validator of the
 * chosen type. Typed text arrives in slotTextEdited, which regroups a phone number and puts the
 * cursor back; text set by code arrives through slotTextChanged alone. Both paths end in
 * sigTextChanged, so a single keystroke can report the same text more than once and listeners must
 * bear repeats.
 */
#include "kevrin/plogin/compact/plogineditwidget.h"

#include "kevrin/loginshared/loginshared.h"
#include "kevrin/plogin/compact/ploginedit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegExp>
#include <QRegExpValidator>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Eleven digits plus the two blanks of the 3-4-4 grouping, as in "123 4567 8901".
constexpr int kPhoneMaxLength = 13;
constexpr int kPasswordMaxLength = 32;

// Makes the style work out the widget's look afresh; unpolish has to come first so that the old
// look is taken off before the new one is applied.
void repolish(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

PLoginEditWidget::PLoginEditWidget(QWidget* parent)
    : QFrame(parent)
{
    // Has to come first: everything below works on the children it creates.
    setupUi();

    m_lineEdit->setObjectName(QStringLiteral("PLoginEdit"));
    // With input methods off, characters come from plain key presses and no half-composed text
    // gets into the field.
    m_lineEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_lineEdit->setContextMenuPolicy(Qt::NoContextMenu);

    m_clearBtn->setFixedSize(20, 20);
    m_clearBtn->setObjectName(QStringLiteral("PLoginEditClearBtn"));
    m_clearBtn->hide();
    m_clearBtn->setCursor(Qt::PointingHandCursor);

    m_visibleBtn->setFixedSize(20, 20);
    m_visibleBtn->setCursor(Qt::PointingHandCursor);

    m_underline->setStyleSheet(QStringLiteral("border: 1px solid #CCCCCC;"));
    repolish(m_underline);

    connect(m_clearBtn, &QPushButton::clicked, this, &PLoginEditWidget::slotClearBtnClicked);
    connect(m_lineEdit, &QLineEdit::textChanged, this, &PLoginEditWidget::slotTextChanged);
    connect(m_lineEdit, &QLineEdit::textEdited, this, &PLoginEditWidget::slotTextEdited);
    connect(m_lineEdit, &VX::CustomLineEdit::signal_focusInEvent, this, &PLoginEditWidget::slotLineEditFocusIn);
    connect(m_lineEdit, &VX::CustomLineEdit::signal_focusOutEvent, this, &PLoginEditWidget::slotLineEditFocusOut);
}

PLoginEditWidget::~PLoginEditWidget()
{
    // The fields go with the frame's children, after this part: their focus and text signals
    // must not reach the slots here any more.
    disconnect(m_lineEdit, nullptr, this, nullptr);
    disconnect(m_clearBtn, nullptr, this, nullptr);
}

void PLoginEditWidget::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PLoginEditWidget"));
    resize(336, 60);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSizePolicy(policy);
    setWindowTitle(QStringLiteral("PLoginEditWidget"));
    setStyleSheet(QStringLiteral("QFrame#PLoginVerifyEditWidget,QFrame#PLoginEditWidget\n{\n    border-bottom: 1px;\n"
                                 "    border-style : solid;\n    border-color : #CCCCCC; \n}"));

    m_verticalLayout = new QVBoxLayout(this);
    m_verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_verticalLayout->setSpacing(0);
    m_verticalLayout->setContentsMargins(0, 0, 0, 0);

    m_rowLayout = new QHBoxLayout();
    m_rowLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_rowLayout->setSpacing(10);

    m_lineEdit = new PLoginEdit(this);
    m_lineEdit->setObjectName(QStringLiteral("lineEdit"));
    m_lineEdit->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_lineEdit->setMinimumSize(266, 56);
    m_lineEdit->setMaximumSize(315, 16777215);
    m_rowLayout->addWidget(m_lineEdit);

    m_clearBtn = new QPushButton(this);
    m_clearBtn->setObjectName(QStringLiteral("pushButtonClear"));
    m_clearBtn->setMinimumWidth(20);
    m_clearBtn->setMaximumWidth(20);
    m_rowLayout->addWidget(m_clearBtn);

    m_visibleBtn = new QPushButton(this);
    m_visibleBtn->setObjectName(QStringLiteral("pushButtonVisible"));
    m_visibleBtn->setMinimumWidth(20);
    m_visibleBtn->setMaximumWidth(20);
    m_rowLayout->addWidget(m_visibleBtn);

    m_verticalLayout->addLayout(m_rowLayout);

    m_underline = new QLabel(this);
    m_underline->setObjectName(QStringLiteral("PLoginEditLabel"));
    m_underline->setMinimumHeight(1);
    m_underline->setMaximumHeight(1);
    m_verticalLayout->addWidget(m_underline);
}

void PLoginEditWidget::setType(int type)
{
    m_type = type;
    configureForType();
}

// Meant for a single run: no case undoes the settings of another, and a second run would add one
// more validator or click connection to those already there.
void PLoginEditWidget::configureForType()
{
    switch (m_type) {
    case PhoneType:
        m_lineEdit->setPlaceholderText(VX::loginText("IDS_PLEASE_INPUT_PHONE_NUM"));
        m_lineEdit->setMaxLength(kPhoneMaxLength);
        m_lineEdit->setEchoMode(QLineEdit::Normal);
        m_visibleBtn->hide();
        // Digits, plus the blanks the grouping puts between them.
        m_lineEdit->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9 ]*$")), m_lineEdit));
        break;
    case PasswordType:
        m_lineEdit->setPlaceholderText(VX::loginText("IDS_PLEASE_INPUT_PASSWORD"));
        m_lineEdit->setMaxLength(kPasswordMaxLength);
        m_lineEdit->setEchoMode(QLineEdit::Password);
        m_lineEdit->setContextMenuPolicy(Qt::NoContextMenu);
        m_visibleBtn->setToolTip(VX::loginText("IDS_DISPLAY_PASSWORD"));
        m_visibleBtn->setCheckable(true);
        m_visibleBtn->show();
        // The button is checkable, so clicked carries its new state: pressed in shows the
        // password, released masks it again.
        connect(m_visibleBtn, &QPushButton::clicked, this, [this](bool checked) {
            m_lineEdit->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
        });
        break;
    case PlainPasswordType:
        m_lineEdit->setMaxLength(kPasswordMaxLength);
        m_lineEdit->setEchoMode(QLineEdit::Password);
        m_visibleBtn->hide();
        break;
    // An unknown type leaves the edit as setupUi and the constructor made it.
    default:
        break;
    }
}

QString PLoginEditWidget::textWithoutWhitespace() const
{
    QString text = m_lineEdit->text();
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char('\t'));
    return text;
}

// Turns the grouped number back into bare digits: "123 4567 8901" gives "12345678901".
QString PLoginEditWidget::textWithoutBlanks() const
{
    QString text = m_lineEdit->text();
    text.remove(QLatin1Char(' '));
    return text;
}

void PLoginEditWidget::setAccount(const QString& account)
{
    if (m_type == PhoneType)
        formatPhoneNumber(account);
}

void PLoginEditWidget::setUnderlineColor(const char* color)
{
    m_underline->setStyleSheet(QStringLiteral("border: 1px solid %1;").arg(QLatin1String(color)));
    repolish(m_underline);
}

void PLoginEditWidget::setHighlighted(bool highlighted)
{
    setUnderlineColor(highlighted ? "#03B5AD" : "#CCCCCC");
}

// Strips the blanks first, so text that is already grouped comes out unchanged. The later blank
// goes in first because an insert at 3 would shift position 7: "12345678901" becomes "1234567
// 8901", then "123 4567 8901". Three digits or fewer get no blank, and four to seven get one.
QString PLoginEditWidget::formatPhoneNumber(const QString& text)
{
    QString plain = text;
    plain.remove(QLatin1Char(' '));
    if (plain.size() > 7)
        plain.insert(7, QLatin1Char(' '));
    if (plain.size() > 3)
        plain.insert(3, QLatin1Char(' '));
    // If this alters the text, textChanged fires and slotTextChanged updates the clear button. It
    // does not fire textEdited, so slotTextEdited can call this method without looping.
    m_lineEdit->setText(plain);
    return plain;
}

void PLoginEditWidget::slotTextEdited(QString txt)
{
    Q_UNUSED(txt)
    const int cursor = m_lineEdit->cursorPosition();
    QString text = m_lineEdit->text();
    if (m_type == PhoneType && !text.isEmpty()) {
        const QChar last = text.at(text.size() - 1);
        // The validator lets blanks through, so the last character may be one. remove(last) takes
        // out every occurrence of it, the group blanks included; formatPhoneNumber puts those
        // back.
        if (last < QLatin1Char('0') || last > QLatin1Char('9'))
            text.remove(last);
    }
    m_clearBtn->setVisible(!text.isEmpty());
    if (m_type == PhoneType)
        formatPhoneNumber(text);
    else
        m_lineEdit->setText(text);
    // Sent explicitly because setText with unchanged text, the usual case for a password, fires no
    // textChanged.
    emit sigTextChanged(m_lineEdit->text());

    // The cursor keeps its distance from the end of the text.
    const int shown = m_lineEdit->text().size();
    // Typing the fourth digit gives "1234" with the cursor at 4; it is shown as "123 4", so the
    // new position is 5 + 4 - 4 = 5, again the end. The bounds matter when a trailing blank was
    // dropped: "123 " with the cursor at 4 becomes "123", and 3 + 4 - 3 = 4 is cut to 3.
    m_lineEdit->setCursorPosition(qBound(0, shown + cursor - text.size(), shown));
}

// Also runs for text set by code, so a number filled in by setAccount brings up the clear button
// too.
void PLoginEditWidget::slotTextChanged(QString txt)
{
    Q_UNUSED(txt)
    m_clearBtn->setVisible(!m_lineEdit->text().isEmpty());
    emit sigTextChanged(m_lineEdit->text());
}

void PLoginEditWidget::slotClearBtnClicked()
{
    m_lineEdit->clear();
    emit sigTextChanged(m_lineEdit->text());
}

void PLoginEditWidget::slotLineEditFocusIn()
{
    setUnderlineColor("#03B5AD");
}

void PLoginEditWidget::slotLineEditFocusOut()
{
    // A click on the clear button keeps the field marked.
    if (m_clearBtn->hasFocus())
        return;
    setUnderlineColor("#CCCCCC");
}
