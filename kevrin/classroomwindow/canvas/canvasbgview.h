#pragma once

#include <QColor>
#include <QFrame>
#include <QRect>

namespace VX {

class CanvasView;

// The area of the class window that holds the canvas: it keeps the canvas at 16:9, centred,
// fills the margins with the background colour, and tells the canvas units the pixel size.
class CanvasBGView : public QFrame {
    Q_OBJECT
public:
    CanvasBGView(int courseMode, QWidget* parent);

    CanvasView* canvasView() const { return m_canvasView; }
    void enterFullScreen();
    void leaveFullScreen();

    // "#333333" for a dark board, "#EEEEEE" otherwise, from the current course.
    static QColor backgroundColor();
    // The largest 16:9 rectangle in a w x h area, centred, in whole pixels.
    static QRect canvasRect(int width, int height);

signals:
    void signal_canvasPosChanged(QRect rect);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyBackground();

    CanvasView* m_canvasView = nullptr;
};

} // namespace VX
