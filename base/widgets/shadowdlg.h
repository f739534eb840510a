#pragma once

#include "base/widgets/movableframelessdlg.h"

class QFrame;

namespace VX {

// A movable frameless dialog drawn as a white card with a soft 5-pixel shadow.
//
// A window that wants the shadow dialogs opened over it to stay above it while it covers
// the screen declares Q_CLASSINFO("VxWindowRole", "ClassroomWindow") and the signals
// signal_enterFullScreen() and signal_restoreNormalWindow(); the kit never needs its class.
class ShadowDlg : public MovableFramelessDlg {
    Q_OBJECT
public:
    explicit ShadowDlg(QWidget* parent = nullptr);

    int shadowWidth() const { return m_shadowWidth; }
    QFrame* contentFrame() const { return m_contentFrame; }
    void followClassroomWindow(QWidget* widget);

    static bool isClassroomWindow(const QWidget* window);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onClassroomEnterFullScreen();
    void onClassroomRestoreNormalWindow();

private:
    void setStaysOnTop(bool onTop);

    QFrame* m_contentFrame = nullptr;
    int m_shadowWidth = 5;
};

} // namespace VX
