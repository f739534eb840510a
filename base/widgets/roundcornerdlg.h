#pragma once

#include "base/widgets/movableframelessdlg.h"

namespace VX {

// A movable frameless dialog whose window is cut to a rectangle with rounded corners.
class RoundCornerDlg : public MovableFramelessDlg {
    Q_OBJECT
public:
    explicit RoundCornerDlg(QWidget* parent = nullptr);

    void setRadius(int radius);
    int radius() const { return m_radius; }

    // These rebuild the window mask after sizing.
    void setFixedSize(const QSize& size);
    void setFixedSize(int w, int h);
    void setFixedWidth(int w);
    void setFixedHeight(int h);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateMask(const QSize& size);

    int m_radius = 4;
};

} // namespace VX
