/*
 * Arranges the inherited edit box around its go button, whose click is passed on as ok(); the
 * entered text itself is read by the receiver.
 */
#include "kevrin/mainwindow/schedule/view/scheduleeditbox.h"

#include "base/widgets/customlineedit.h"

#include <QPushButton>

namespace VX {

ScheduleEditBox::ScheduleEditBox(QWidget* parent)
    : CustomEditBox(1, parent)
{
    searchButton()->hide();
    goButton()->show();
    goButton()->setObjectName(QStringLiteral("SchEditBoxGoBtn"));
    clearButton()->setObjectName(QStringLiteral("SchEditBoxClearBtn"));
    lineEdit()->setObjectName(QStringLiteral("SchEditBoxLineEdit"));
    connect(lineEdit(), &QLineEdit::textChanged, this, &ScheduleEditBox::slotTextChanged);
    connect(goButton(), &QPushButton::clicked, this, &ScheduleEditBox::ok);
}

void ScheduleEditBox::slotTextChanged(QString txt)
{
    // textChanged also fires when code changes the text, so clearing the box disables the button
    // too.
    goButton()->setEnabled(!txt.isEmpty());
}

} // namespace VX
