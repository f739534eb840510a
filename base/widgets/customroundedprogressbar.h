/*
 * Replaces just the block drawing; counting, placing and colouring stay with CustomProgressBar.
 */
#pragma once

#include "customprogressbar.h"

namespace VX {

// The block bar with rounded blocks.
class CustomRoundedProgressBar : public CustomProgressBar {
    Q_OBJECT
public:
    explicit CustomRoundedProgressBar(QWidget* parent = nullptr);

    void setRadius(double radius) { m_radius = radius; }
    double radius() const { return m_radius; }

protected:
    void drawBlock(QPainter* painter, const QRect& rect, const QColor& color) override;

private:
    // In pixels, not percent, because drawBlock passes Qt::AbsoluteSize.
    double m_radius = 3.0;
};

} // namespace VX
