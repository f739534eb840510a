/*
 * Carries one pen segment as an event whose data is fixed at construction. Moving or mapping it
 * builds a new event with the same action, value and pressure and leaves the original alone.
 */
#include "kevrin/common/canvas/penevent.h"

namespace VX {

PenEvent::PenEvent(int action, const QPointF& from, const QPointF& to)
    : PenEvent(action, from, to, 0, 0.0)
{
}

PenEvent::PenEvent(int action, const QPointF& from, const QPointF& to, int value, double pressure)
    : QEvent(PenEventType), m_line(from, to), m_from(from), m_to(to), m_action(action), m_value(value),
      m_pressure(pressure)
{
}

PenEvent::~PenEvent() = default;

bool PenEvent::isPointerAction() const { return m_action == PenMove || m_action == PenHover; }

bool PenEvent::isEffective() const
{
    // A tap starts and ends at the same point, so distance cannot decide here.
    if (m_action == PenUp || m_action == PenDown)
        return true;
    return m_from != m_to;
}

PenEvent PenEvent::shifted(double dx, double dy) const
{
    const QPointF delta(dx, dy);
    return PenEvent(m_action, m_from + delta, m_to + delta, m_value, m_pressure);
}

PenEvent PenEvent::mapped(const AxisMap& fx, const AxisMap& fy) const
{
    if (!fx || !fy)
        return *this;
    // Going through the constructor keeps m_line in step with the two mapped points.
    return PenEvent(m_action, QPointF(fx(m_from.x()), fy(m_from.y())), QPointF(fx(m_to.x()), fy(m_to.y())), m_value,
                    m_pressure);
}

} // namespace VX
