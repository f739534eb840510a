/*
 * Shows a long text in a scroll area and asks for a tick before OK can be clicked. The constructor
 * builds the text, the acceptance row and the buttons and leaves OK disabled; clicks on the radio
 * button then switch it. OK and Cancel end in QDialog's accepted and rejected, which showAsync
 * passes on to its callbacks. The text goes in through setContentText, which turns its markers
 * into line breaks.
 */
#include "base/widgets/customtextdlg.h"
#include "dialogbuttons.h"

#include "base/constants.h"
#include "base/locale.h"
#include "base/serverurltable.h"
#include "base/widgets/commontitlebar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace VX {

CustomTextDlg::CustomTextDlg(QWidget* parent, const QString& title, int buttons,
                             const QString& okText, const QString& cancelText)
    : MaskLayerDlg(parent)
{
    setObjectName(QStringLiteral("CustomTextDlg"));
    setEnterKeyEnabled(true);

    m_titleBar = new CommonTitleBar(this);
    m_titleBar->setTitle(title);

    auto* content = new QFrame(this);
    content->setObjectName(QStringLiteral("CustomTextDlgContentFrame"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    // Made without a parent, as scroll->setWidget below takes ownership.
    m_contentLabel = new QLabel;
    m_contentLabel->setObjectName(QStringLiteral("CustomTextDlgContentLabel"));
    m_contentLabel->setMargin(30);
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setAlignment(Qt::AlignLeft);
    // The resizable scroll area fits the label to its viewport but not below this size; a taller
    // text makes it scroll.
    m_contentLabel->setMinimumSize(700, 400);
    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setBackgroundRole(QPalette::BrightText);
    scroll->setWidget(m_contentLabel);

    m_acceptBtn = new QRadioButton(content);
    m_acceptLabel = new QLabel(content);
    // A clicked link is opened by the system, so no slot is needed for it.
    m_acceptLabel->setOpenExternalLinks(true);
    m_acceptLabel->setFixedSize(700, 80);
    m_acceptLabel->setContentsMargins(0, 0, 30, 0);
    m_acceptLabel->setWordWrap(true);
    m_acceptLabel->setAlignment(Qt::AlignLeft);
    // Environment 1 picks the RD text, other values the PD text.
    const bool testEnv = ServerUrlTable::GetInstance()->GetEnv() == 1;
    m_acceptLabel->setText(Locale::GetInstance()->GetStringFromID(
        testEnv ? QStringLiteral("IDS_CHANGE_ENTITY_CHECK_RD")
                : QStringLiteral("IDS_CHANGE_ENTITY_CHECK_PD")));
    auto* acceptRow = new QHBoxLayout;
    acceptRow->setContentsMargins(30, 0, 30, 0);
    acceptRow->setSpacing(0);
    acceptRow->addWidget(m_acceptBtn, 0, Qt::AlignTop);
    acceptRow->addStretch();
    acceptRow->addWidget(m_acceptLabel);

    const DialogButtons pair = makeDialogButtons(content);
    m_okBtn = pair.ok;
    // Matches the radio button, which starts unticked.
    m_okBtn->setEnabled(false);
    m_cancelBtn = pair.cancel;
    // The value 1 asks for OK and 2 for Cancel, so the default of 3 asks for both.
    auto* buttonRow = makeDialogButtonRow(pair, buttons & 1, buttons & 2);

    // The stretch of 1 gives the scroll area the height that the rows below leave over.
    contentLayout->addWidget(scroll, 1);
    contentLayout->addLayout(acceptRow);
    contentLayout->addLayout(buttonRow);
    contentLayout->addSpacing(20);

    auto* frameLayout = new QVBoxLayout(contentFrame());
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_titleBar);
    frameLayout->addWidget(content);

    // An empty text keeps the caption from makeDialogButtons.
    if (!okText.isEmpty())
        m_okBtn->setText(okText);
    if (!cancelText.isEmpty())
        m_cancelBtn->setText(cancelText);

    // setChecked doesn't send clicked, so a tick set from code leaves OK as it was. The state is
    // read anew on each click, and OK follows it both ways.
    connect(m_acceptBtn, &QRadioButton::clicked, this,
            [this] { m_okBtn->setEnabled(m_acceptBtn->isChecked()); });
    connect(m_okBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(730, 540);
}

void CustomTextDlg::showAsync(QWidget* parent, const QString& title, const QString& text,
                              const std::function<void()>& onAccept,
                              const std::function<void()>& onReject, int buttons,
                              const QString& okText, const QString& cancelText, const QRect& rect)
{
    Q_UNUSED(rect)
    auto* box = new CustomTextDlg(parent, title, buttons, okText, cancelText);
    // The box deletes itself after closing, and callers get no pointer to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setContentText(text);
    // The callbacks are held by value since they run after showAsync has returned; an empty one is
    // skipped, as calling it would throw.
    connect(box, &QDialog::accepted, box, [onAccept] {
        if (onAccept)
            onAccept();
    });
    connect(box, &QDialog::rejected, box, [onReject] {
        if (onReject)
            onReject();
    });
    box->show();
}

void CustomTextDlg::setContentText(const QString& text)
{
    QString shown = text;
    // Markers are matched from left to right: "a###b" becomes two lines, and "####" a line break
    // followed by "#". The caller's string stays as it was, because a copy is changed.
    shown.replace(QStringLiteral("###"), QStringLiteral("\n"));
    m_contentLabel->setText(shown);
}

} // namespace VX
