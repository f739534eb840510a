#pragma once

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

#include <memory>

class OEAmplifier;
class OERect;
class OEScreen;
#include <QPushButton>

// The screenshot tool: a full-screen overlay over the frozen desktop. The user drags a
// region or clicks a window, adjusts the region and confirms; the picked part of the frozen
// picture goes out in gotScreenshot and the tool closes. It deletes itself on close.
class OEScreenshot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 65;
    static constexpr int kButtonHeight = 35;

    OEScreenshot();
    ~OEScreenshot() override;

    // The desktop could not be grabbed (no X11 session): the tool closes by itself.
    bool hasDesktop() const { return !m_desktop->isNull(); }
    QRect desktopRect() const { return m_desktopRect; }
    QRect windowRect() const { return m_windowRect; }
    OEScreen* screen() const { return m_screen.data(); }
    OERect* sizeLabel() const { return m_rect.data(); }
    OEAmplifier* amplifier() const { return m_amplifier.data(); }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

    void setVisible(bool visible) override;

signals:
    void cursorPosChange(int, int);
    void doubleClick();
    void findChildWind(QRect);
    void gotScreenshot(QPixmap screenshot);
    void signalClose();

public slots:
    void onConfirmBtnClicked();
    void onCancelBtnClicked();
    void onScreenToolPosChanged(int x, int y);
    void onScreenToolSizeChanged(int width, int height);
    void onEgoistic();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct WindowFinder;

    // The top window under a desktop point, mapped into the overlay; nothing off X11 or at a
    // pixel ratio other than 1.
    void detectWindow(const QPoint& global);
    void discardRegion();
    void placeButtons();
    QPushButton* makeButton(const char* name, const char* key, const char* icon);

    bool m_selecting = false;
    QPoint m_pressPoint;
    QRect m_desktopRect;
    QSharedPointer<QPixmap> m_desktop;
    QSharedPointer<QPixmap> m_dimmed;
    // Pixels of the frozen desktop for the colour under the pointer.
    QSharedPointer<QImage> m_pixels;
    QSharedPointer<OEScreen> m_screen;
    QSharedPointer<OERect> m_rect;
    QSharedPointer<OEAmplifier> m_amplifier;
    QRect m_windowRect;
    QPointer<QPushButton> m_confirm;
    QPointer<QPushButton> m_cancel;
    bool m_confirmed = false;
    std::unique_ptr<WindowFinder> m_finder;
};
