#pragma once

#include <QFrame>
#include <QPointer>

class QGraphicsOpacityEffect;
class QLabel;
class QTimer;

namespace VX {

class CustomAroundShadowEffect;

// The teacher's countdown badge at the upper right of the canvas; deletes itself at zero or
// when the window rebuilds its room connection.
class ClassOverNotificationWidget : public QFrame {
    Q_OBJECT
public:
    ClassOverNotificationWidget(int remainingSecs, QWidget* parent);

    int remainingSecs() const { return m_remainingSecs; }
    QString text() const;
    // Minute and second of the remaining time, hours dropped.
    static QString countdownText(int remainingSecs);

public slots:
    void onTimeout();
    void onEnetrFullScreen();
    void onLeaveFullScreen();
    void onPrepareRebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTimer* m_timer = nullptr;
    CustomAroundShadowEffect* m_shadow = nullptr;
    QPointer<QGraphicsOpacityEffect> m_opacity;
    QLabel* m_countdown = nullptr;
    int m_remainingSecs = 0;
};

} // namespace VX
