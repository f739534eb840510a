/*
 * Shows a short message and turns the answer into QDialog's accepted or rejected. The constructor
 * stacks title bar, text and button row in the base's frame and links the buttons to accept and
 * reject. showAsync adds callbacks and self-deletion on top, and returns while the box is still
 * open. setContentText may enlarge the label and the box together to fit a longer text.
 */
#include "base/widgets/custommsgbox.h"
#include "dialogbuttons.h"

#include "base/constants.h"
#include "base/locale.h"
#include "base/logfront.h"
#include "base/widgets/commontitlebar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace VX {

CustomMsgBox::CustomMsgBox(QWidget* parent, const QString& title, int buttons,
                           const QString& okText, const QString& cancelText)
    : MaskLayerDlg(parent)
{
    setObjectName(QStringLiteral("CustomMsgBox"));
    // No title buttons and Escape stays swallowed: the box closes only through its buttons.
    setEnterKeyEnabled(true);

    m_titleBar = new CommonTitleBar(this);
    m_titleBar->setTitle(title);

    m_content = new QFrame(this);
    m_content->setObjectName(QStringLiteral("CustomMsgBoxContentFrame"));
    auto* contentLayout = new QVBoxLayout(m_content);
    contentLayout->setSpacing(0);
    contentLayout->setContentsMargins(0, 0, 0, 0);

    m_contentLabel = new QLabel(m_content);
    m_contentLabel->setObjectName(QStringLiteral("CustomMsgBoxContentLabel"));
    m_contentLabel->setFixedSize(420, 100);
    // A margin of 30 on each side leaves 360 by 40 of the 420 by 100 pixels for the text.
    m_contentLabel->setMargin(30);
    m_contentLabel->setWordWrap(true);
    m_contentLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    const DialogButtons pair = makeDialogButtons(m_content);
    m_okBtn = pair.ok;
    m_cancelBtn = pair.cancel;
    // The mask is tested bit by bit: 1 asks for OK, 2 for Cancel, 3 for both. With neither, a
    // warning is logged and the box is still built.
    if (!(buttons & (OkButton | CancelButton)))
        VXLOG_WARNING("message box without buttons", buttons);
    auto* buttonRow = makeDialogButtonRow(pair, buttons & OkButton, buttons & CancelButton);

    contentLayout->addWidget(m_contentLabel);
    contentLayout->addLayout(buttonRow);
    contentLayout->addSpacing(20);

    auto* frameLayout = new QVBoxLayout(contentFrame());
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_titleBar);
    frameLayout->addWidget(m_content);

    // An empty text keeps the caption the button got from makeDialogButtons.
    if (!okText.isEmpty())
        m_okBtn->setText(okText);
    if (!cancelText.isEmpty())
        m_cancelBtn->setText(cancelText);

    connect(m_okBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(430, 210);
}

CustomMsgBox::~CustomMsgBox() = default;

void CustomMsgBox::showAsync(QWidget* parent, const QString& title, const QString& text,
                             const std::function<void()>& onAccept,
                             const std::function<void()>& onReject, int buttons,
                             const QString& okText, const QString& cancelText, const QRect& rect)
{
    QRect area = rect;
    if (area.isEmpty() && parent)
        area = parent->rect();
    Q_UNUSED(area)

    auto* box = new CustomMsgBox(parent, title, buttons, okText, cancelText);
    // No caller holds the box, so it deletes itself once accept or reject has closed it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->m_contentLabel->setText(text);
    // The callbacks are copied into the lambdas because showAsync has returned by the time a
    // button is clicked; whatever they refer to has to live that long. Calling an empty
    // std::function would throw, hence the test.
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

void CustomMsgBox::setContentText(const QString& text)
{
    m_contentLabel->setText(text);
    // A text longer than the label's lines makes the label and the box taller, never cut; the
    // box stays where it was centred.
    const int needed = m_contentLabel->heightForWidth(m_contentLabel->width());
    // The height isn't taken back either: a shorter text set later keeps the size already reached.
    if (needed <= m_contentLabel->height())
        return;
    // For example, a needed height of 160 against 100 gives 60: the box grows from 210 to 270 and
    // moves up by 30, half the growth, so its middle stays in place.
    const int grow = needed - m_contentLabel->height();
    m_contentLabel->setFixedHeight(needed);
    // Read before the resize, which keeps the top left corner and extends the box downwards.
    const QRect was = geometry();
    setFixedSize(width(), height() + grow);
    if (isVisible())
        move(was.x(), was.y() - grow / 2);
}

} // namespace VX
