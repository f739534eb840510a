/*
 * Starts the label's movie when it is shown, unless auto start is off, and stops it when hidden;
 * with no movie set, both do nothing.
 */
#include "base/widgets/movielabel.h"

#include <QMovie>

namespace VX {

MovieLabel::MovieLabel(QWidget* parent)
    : QLabel(parent)
{
}

void MovieLabel::disableAutoStart()
{
    m_autoStart = false;
}

void MovieLabel::startMovie()
{
    if (QMovie* m = movie())
        m->start();
}

void MovieLabel::showEvent(QShowEvent* event)
{
    if (m_autoStart)
        startMovie();
    QLabel::showEvent(event);
}

void MovieLabel::hideEvent(QHideEvent* event)
{
    if (QMovie* m = movie())
        m->stop();
    QLabel::hideEvent(event);
}

} // namespace VX
