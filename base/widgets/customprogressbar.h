/*
 * Splits a segmented bar into two jobs: the base decides where the blocks go and which colour they
 * get, and drawBlock, which subclasses can replace, decides their shape.
 */
#pragma once

#include <QColor>
#include <QFrame>

namespace VX {

// A bar of equal blocks; a share of them proportional to the value is filled.
class CustomProgressBar : public QFrame {
    Q_OBJECT
public:
    enum Direction { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };

    explicit CustomProgressBar(QWidget* parent = nullptr);

    void setMinimum(int minimum);
    void setMaximum(int maximum);
    void setRange(int minimum, int maximum);
    void setValue(int value);
    void setBlockWidth(int width);
    void setShowEmptyBlocks(bool show);
    void setFilledColor(const QColor& color);
    void setEmptyColor(const QColor& color);
    void setDirection(int direction);
    void setSpacing(int spacing);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    // Returned as it was set, even when out of range; the limits are applied while painting.
    int value() const { return m_value; }

protected:
    // Called once per block with the same painter, so an override must leave that painter fit for
    // the next block.
    virtual void drawBlock(QPainter* painter, const QRect& rect, const QColor& color);
    void paintEvent(QPaintEvent* event) override;

private:
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = 0;
    int m_blockWidth = 6;
    bool m_showEmptyBlocks = true;
    QColor m_filledColor{0xFF, 0xFF, 0xFF};
    QColor m_emptyColor;
    int m_direction = LeftToRight;
    int m_startOffset = 0;
    int m_spacing = 4;
};

} // namespace VX
