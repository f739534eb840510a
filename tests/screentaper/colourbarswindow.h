/*
 * Paints a known pattern on the screen and tells which bar colour belongs to a screen column. The
 * member m_plain chooses the mode: a valid colour fills the window, an invalid one brings the bars
 * back.
 */
#pragma once

// A frameless window over the whole screen showing eight vertical colour bars,
// or one plain colour.

#include <QColor>
#include <QPainter>
#include <QWidget>

namespace VX::Test {

class ColourBarsWindow : public QWidget {
public:
    static QColor barColour(int index)
    {
        static const QRgb bars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                     0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
        // The mask wraps the index, so 8 gives bar 0 again and the table is never read past its
        // end.
        return QColor::fromRgb(bars[index & 7]);
    }

    explicit ColourBarsWindow(const QRect& geometry)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(geometry);
    }

    // Colour of the bar that covers screen column x.
    QColor colourAt(int x) const { return barColour((x - geometry().x()) * 8 / width()); }

    void showPlain(const QColor& colour)
    {
        m_plain = colour;
        repaint();
    }
    void showBars()
    {
        m_plain = QColor();
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_plain.isValid()) {
            painter.fillRect(rect(), m_plain);
            return;
        }
        for (int i = 0; i < 8; ++i) {
            // Each edge is computed from the full width, so neighbouring bars meet without a gap:
            // at width 1366 the first two are 0 to 170 and 170 to 341.
            const int left = width() * i / 8;
            const int right = width() * (i + 1) / 8;
            painter.fillRect(QRect(left, 0, right - left, height()), barColour(i));
        }
    }

private:
    QColor m_plain;
};

} // namespace VX::Test
