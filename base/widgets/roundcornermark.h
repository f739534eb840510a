#pragma once

#include "base/widgets/clickablelabel.h"

#include <QColor>

namespace VX {

// A small filled badge or dot; the number it shows lives only in its text. Radii below 1
// draw an ellipse.
class RoundCornerMark : public ClickableLabel {
    Q_OBJECT
public:
    RoundCornerMark(int xRadius, int yRadius, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // Moves the number by delta: hidden at 0 or below, at most 99 shown.
    void addCount(int delta);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_xRadius = 0;
    int m_yRadius = 0;
    QColor m_color{241, 73, 112};
};

} // namespace VX
