/*
 * Asks for one line of text and reports the outcome by signal, either ok with the text or cancel.
 * The constructor builds the layout inside the frame supplied by MaskLayerDlg and ends with
 * connectButtons, which ties the buttons and the edit to the dialog. The user's typing decides
 * whether OK is enabled. Closing through the override sends cancel, whereas the button handlers
 * send their own signal and then call the base close.
 */
#include "base/widgets/custominputdlg.h"
#include "dialogbuttons.h"

#include "base/constants.h"
#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/customlineedit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

CustomInputDlg::CustomInputDlg(QWidget* parent)
    : MaskLayerDlg(parent)
{
    setObjectName(QStringLiteral("CustomInputDlg"));
    setFixedSize(420, 200);
    setEnterKeyEnabled(true);
    addTitleButtons(CloseButton);

    auto* column = new QVBoxLayout(contentFrame());
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    m_titleBar = new CommonTitleBar(this);

    m_edit = new CustomLineEdit(0, this);
    m_edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_edit->setObjectName(QStringLiteral("CommonEdit"));
    m_edit->setFixedSize(200, 26);
    m_edit->setMaxLength(100);

    m_contentLabel = new QLabel(this);
    m_contentLabel->setObjectName(QStringLiteral("CustomInputContentLabel"));
    // Has no parent until column->addLayout takes it over, together with its widgets.
    auto* editRow = new QHBoxLayout;
    editRow->addStretch();
    editRow->addWidget(m_contentLabel);
    editRow->addSpacing(10);
    editRow->addWidget(m_edit);
    editRow->addSpacing(10);
    editRow->addStretch();

    m_tipLabel = new QLabel(this);
    m_tipLabel->setObjectName(QStringLiteral("CustomInputContentTip"));

    const DialogButtons pair = makeDialogButtons(this);
    m_okBtn = pair.ok;
    // The edit starts empty, so OK waits for the first typed character.
    m_okBtn->setEnabled(false);
    m_cancelBtn = pair.cancel;
    auto* buttonRow = makeDialogButtonRow(pair, true, true);

    column->addWidget(m_titleBar);
    column->addStretch();
    column->addLayout(editRow);
    column->addSpacing(9);
    column->addWidget(m_tipLabel, 0, Qt::AlignHCenter);
    column->addStretch();
    column->addLayout(buttonRow);
    column->addSpacing(20);

    m_edit->setFocus();
    // Hidden labels take no room in the layout; setContent and setTip show them once they have a
    // text.
    m_contentLabel->hide();
    m_tipLabel->hide();

    connectButtons();
}

void CustomInputDlg::connectButtons()
{
    // Drop earlier connections first, so calling this again never doubles a signal.
    disconnect(m_okBtn, &QPushButton::clicked, this, nullptr);
    disconnect(m_cancelBtn, &QPushButton::clicked, this, nullptr);
    disconnect(m_edit, &QLineEdit::textEdited, this, nullptr);
    // A plain close() here would run the override and send cancel after ok. The signal goes out
    // first, so a directly connected receiver must not delete the dialog: the handler still uses
    // it afterwards.
    connect(m_okBtn, &QPushButton::clicked, this, [this] {
        emit ok(m_edit->text());
        QWidget::close();
    });
    // The base close again, as the override would send cancel a second time.
    connect(m_cancelBtn, &QPushButton::clicked, this, [this] {
        emit cancel();
        QWidget::close();
    });
    // Only the user's edits count: text set by the program leaves OK as it is.
    connect(m_edit, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_okBtn->setEnabled(!text.isEmpty()); });
}

void CustomInputDlg::setTitle(const QString& title)
{
    m_titleBar->setTitle(title);
}

void CustomInputDlg::setContent(const QString& text)
{
    m_contentLabel->setText(text);
    m_contentLabel->setVisible(!text.isEmpty());
}

void CustomInputDlg::setTip(const QString& text)
{
    m_tipLabel->setText(text);
    m_tipLabel->setVisible(!text.isEmpty());
}

void CustomInputDlg::setMaxLength(int length)
{
    m_edit->setMaxLength(length);
}

// The edit doesn't take ownership, so the caller has to keep the validator alive.
void CustomInputDlg::setValidator(const QValidator* validator)
{
    m_edit->setValidator(validator);
}

void CustomInputDlg::close()
{
    emit cancel();
    QWidget::close();
}

void CustomInputDlg::showEvent(QShowEvent* event)
{
    MaskLayerDlg::showEvent(event);
    // The edit was given focus in the constructor, but keys reach it once its window is active.
    activateWindow();
}

} // namespace VX
