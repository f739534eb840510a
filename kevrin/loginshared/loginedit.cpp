/*
 * Turns Return and keypad Enter into a signal, accepting the event so it does not reach the
 * parent; other keys go to CustomLineEdit.
 */
#include "kevrin/loginshared/loginedit.h"

#include <QKeyEvent>

namespace VX {

LoginEdit::LoginEdit(QWidget* parent)
    : CustomLineEdit(1, parent)
{
}

void LoginEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit enterKeyPress();
        event->accept();
        return;
    }
    CustomLineEdit::keyPressEvent(event);
}

} // namespace VX
