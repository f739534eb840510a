#pragma once

#include <QEvent>
#include <QLineF>
#include <QPointF>

#include <functional>

namespace VX {

// Smart-pen input on its way to a board: one segment with the pen's action and pressure.
class PenEvent : public QEvent {
public:
    static constexpr QEvent::Type PenEventType = static_cast<QEvent::Type>(1001);

    enum Action {
        PenUp = 1,
        PenDown = 2,
        PenMove = 3,   // moving while touching the paper
        PenHover = 4,
    };

    using AxisMap = std::function<double(double)>;

    PenEvent(int action, const QPointF& from, const QPointF& to);
    PenEvent(int action, const QPointF& from, const QPointF& to, int value, double pressure);
    ~PenEvent() override;

    int action() const { return m_action; }
    // A byte of the pen's segment record, handed on untouched.
    int value() const { return m_value; }
    double pressure() const { return m_pressure; }
    QPointF from() const { return m_from; }
    QPointF to() const { return m_to; }
    QLineF line() const { return m_line; }
    double length() const { return m_line.length(); }

    bool isPenUp() const { return m_action == PenUp; }
    bool isPenDown() const { return m_action == PenDown; }
    bool isMoving() const { return m_action == PenMove; }
    bool isHovering() const { return m_action == PenHover; }

    // Moves and hovers: the actions that carry a position.
    bool isPointerAction() const;
    // Up and down always count; a move or hover only when it goes somewhere.
    bool isEffective() const;

    PenEvent shifted(double dx, double dy) const;
    // Both points through fx (x) and fy (y); unchanged when either is missing.
    PenEvent mapped(const AxisMap& fx, const AxisMap& fy) const;

private:
    QLineF m_line;
    QPointF m_from;
    QPointF m_to;
    int m_action = 0;
    int m_value = 0;
    double m_pressure = 0.0;
};

} // namespace VX
