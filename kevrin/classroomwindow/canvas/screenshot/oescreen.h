#pragma once

#include <QPixmap>
#include <QSharedPointer>
#include <QWidget>

#include <array>

// The region being picked on the screenshot overlay: it shows the frozen desktop inside a
// frame with eight handles, stretches by its edges and corners and moves by its body.
class OEScreen : public QWidget {
    Q_OBJECT
public:
    // Which part of the region the pointer holds.
    enum Handle { Top = 0, Bottom, Left, Right, TopLeft, BottomLeft, BottomRight, TopRight, Body };
    static constexpr int kMargin = 10;

    OEScreen(QSharedPointer<QPixmap> desktop, const QPoint& origin, QWidget* parent);

    // Not used by the tool's flow; a time stamp for file names.
    virtual QString getFileName() const;

    // A region is shown somewhere in the process.
    static bool isShown();
    // The region in the frozen picture's pixels.
    QRect deviceRect() const { return m_deviceRect; }
    int handle() const { return m_handle; }
    QPoint origin() const { return m_origin; }

signals:
    void sizeChange(int, int);
    void postionChange(int, int);
    void doubleClick();

public slots:
    void onMouseChange(int x, int y);
    void quitScreenshot();

public:
    // Shows the region at a rectangle of the overlay.
    void setRegion(const QRect& region);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void findHandle(const QPoint& at);
    void refreshDeviceRect();

    int m_handle = Body;
    QPoint m_origin;
    bool m_pressed = false;
    QPoint m_pressOffset;
    std::array<QPoint, 8> m_handlePoints;
    QSharedPointer<QPixmap> m_desktop;
    QRect m_deviceRect;
};
