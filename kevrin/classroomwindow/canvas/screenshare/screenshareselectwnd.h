#pragma once

#include "kevrin/classroomwindow/canvas/screenshare/sharerect.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QScreen>

#include <memory>
#include <thread>

class QLabel;
class QPushButton;
class QTimer;

namespace OrvixSdk {
class ScreenGrabber;
}

namespace VX {

class CustomChatBtn;
class VideoHideBtn;

// The presenter's full-screen region picker, then the frame around the shared region with
// the sharing time, the user list, the chat and the members' videos.
class ScreenShareSelectWnd : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 600;
    static constexpr int kMinHeight = 400;

    explicit ScreenShareSelectWnd(QWidget* parent = nullptr);
    ~ScreenShareSelectWnd() override;

    void setUserListWidget(QWidget* widget);
    void setChatWidget(QWidget* widget);
    QWidget* setVideoWidget(QWidget* widget);
    QWidget* videoWidget() const { return m_videoWidget; }
    void notifyChatMessage();

    // "IDS_SHARING_TIP" with hours, minutes and seconds, two digits at least.
    static QString sharingText(qint64 seconds);

    // The screen the picker covers, and where it lies on the X root in device pixels: Qt 5
    // keeps a screen's top-left in device pixels and scales only its size.
    QScreen* shareScreen() const { return m_screen; }
    static QRect screenPixels(const QScreen* screen);
    // A region of the picker in device pixels of its screen: the edges rounded outwards.
    static QRect devicePixels(const QRect& region, qreal ratio);

    // For inspection.
    bool isSharing() const { return m_sharing; }
    QRect region() const { return m_region; }
    qint64 elapsedSeconds() const { return m_seconds; }
    QPushButton* startButton() const { return m_startBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }
    QPushButton* userButton() const { return m_userBtn; }
    QLabel* hintLabel() const { return m_hintLabel; }
    QLabel* timeLabel() const { return m_timeLabel; }
    CustomChatBtn* chatButton() const { return m_chatBtn; }
    VideoHideBtn* videoHideButton() const { return m_videoHideBtn; }
    bool paintsDesktop() const { return !m_desktop.isNull(); }

signals:
    void signal_closed();
    void signal_startShare(ShareRect rect);
    void signal_stopShare();

public slots:
    void OnClickStartShare();
    void OnClickCancelShare();
    void OnClickUserBtn();
    void OnClickChatBtn();
    void OnShareTimer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Handle { TopLeft, TopRight, BottomLeft, BottomRight, Top, Left, Right, Bottom, Body, HandleCount };

    void regionChanged();
    void updateHandles();
    void layoutControls();
    void updateVisibility();
    // While sharing only the border and the visible controls take input: X11 passes nothing
    // through transparent pixels of a window.
    void updateMask();
    int handleAt(const QPoint& pos) const;
    void dragTo(QPoint pos);
    void watch(QWidget* widget);
    // Waits for the grabbed desktop to be made opaque.
    void finishDesktop();

    bool m_sharing = false;
    QPoint m_pressPoint;
    QRect m_region;
    QRect m_handles[HandleCount];
    bool m_dragging[HandleCount] = {};
    QPushButton* m_startBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QLabel* m_hintLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    QPushButton* m_userBtn = nullptr;
    CustomChatBtn* m_chatBtn = nullptr;
    VideoHideBtn* m_videoHideBtn = nullptr;
    QTimer* m_shareTimer = nullptr;
    qint64 m_seconds = 0;
    QPointer<QWidget> m_userList;
    QPointer<QWidget> m_videoWidget;
    QPointer<QWidget> m_chatWidget;
    // Without a compositing manager translucency shows black: the desktop is painted under
    // the dim until sharing starts. The picture lies in the grabber's shared memory.
    std::unique_ptr<OrvixSdk::ScreenGrabber> m_desktopGrabber;
    QImage m_desktop;
    std::thread m_desktopOpaque; // makes the grabbed picture opaque; joined before it is painted
    QPointer<QScreen> m_screen;
    bool m_closedOnce = false;
};

} // namespace VX
