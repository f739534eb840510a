/*
 * Restyles the edit on every text change: 14px light grey while it is empty, 20px dark grey once
 * it holds text.
 */
#include "kevrin/plogin/compact/ploginedit.h"

PLoginEdit::PLoginEdit(QWidget* parent)
    : VX::LoginEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &PLoginEdit::slotTextChanged);
}

void PLoginEdit::slotTextChanged(QString txt)
{
    if (!txt.isEmpty())
        setStyleSheet(QStringLiteral("font-size: 20px;font-weight: 500;color: #333333; "));
    else
        setStyleSheet(QStringLiteral("font-size: 14px;font-weight: 500;color: #CCCCCC; "));
}
