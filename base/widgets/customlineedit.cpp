/*
 * Emits a signal for focus changes and mouse releases before the base line edit handles them, and
 * can turn input methods off.
 */
#include "base/widgets/customlineedit.h"

namespace VX {

CustomLineEdit::CustomLineEdit(QWidget* parent)
    : CustomLineEdit(0, parent)
{
}

CustomLineEdit::CustomLineEdit(int type, QWidget* parent)
    : QLineEdit(parent)
    , m_type(type)
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

QVariant CustomLineEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Answering ImEnabled with false turns input methods off for a nonzero type; other queries get
    // the usual answer.
    if (m_type != 0 && query == Qt::ImEnabled)
        return false;
    return QLineEdit::inputMethodQuery(query);
}

void CustomLineEdit::focusInEvent(QFocusEvent* event)
{
    emit signal_focusInEvent();
    QLineEdit::focusInEvent(event);
}

void CustomLineEdit::focusOutEvent(QFocusEvent* event)
{
    emit signal_focusOutEvent();
    QLineEdit::focusOutEvent(event);
}

void CustomLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    emit signal_mouseReleaseEvent();
    QLineEdit::mouseReleaseEvent(event);
}

} // namespace VX
