/*
 * Creates a confirm and cancel button pair under one parent and lays it out as a centred row. Both
 * buttons are made whichever are wanted, and the row builder places or hides each, so it needs a
 * pair whose pointers are both set.
 */
#include "dialogbuttons.h"

#include "base/constants.h"
#include "base/locale.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace VX {

namespace {
QPushButton* makeButton(const char* textKey, const char* objectName, QWidget* parent)
{
    auto* button = new QPushButton(Locale::GetInstance()->GetStringFromID(QString::fromLatin1(textKey)), parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFixedSize(DialogButtonSize);
    button->setAttribute(Qt::WA_LayoutUsesWidgetRect);
    return button;
}
} // namespace

DialogButtons makeDialogButtons(QWidget* parent)
{
    DialogButtons buttons;
    buttons.ok = makeButton("IDS_CONFIRM", "CommonBtn1", parent);
    buttons.ok->setDefault(true);
    buttons.cancel = makeButton("IDS_CANCEL", "CommonBtn2", parent);
    return buttons;
}

QHBoxLayout* makeDialogButtonRow(const DialogButtons& buttons, bool withOk, bool withCancel)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    // The button belongs to the parent even when it is left out of the row, so without hide() it
    // would appear there outside any layout.
    if (withOk)
        row->addWidget(buttons.ok);
    else
        buttons.ok->hide();
    if (withOk && withCancel)
        row->addSpacing(30);
    if (withCancel)
        row->addWidget(buttons.cancel);
    else
        buttons.cancel->hide();
    row->addStretch();
    return row;
}

} // namespace VX
