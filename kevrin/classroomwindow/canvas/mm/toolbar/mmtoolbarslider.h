#pragma once

#include <QSlider>

namespace VX {

// A seek slider that jumps to the clicked point and tells its presses and releases.
class MMToolbarSlider : public QSlider {
    Q_OBJECT
public:
    explicit MMToolbarSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

signals:
    void signal_mousePress(int pos);
    void signal_mouseRelease(int pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace VX
