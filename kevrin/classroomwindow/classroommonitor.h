#pragma once

#include <QObject>
#include <QtGlobal>

class QTimer;

namespace VX {

class ClassroomWindow;

// Tells the teacher when the scheduled class is about to run out. Started on every
// successful room connection; it never ends the class itself.
class ClassroomMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kGraceSecs = 1800;
    static constexpr qint64 kNoticeLeadSecs = 1200;

    explicit ClassroomMonitor(ClassroomWindow* window);

    void start();
    void stop();

    bool isArmed() const;
    // The second at which the armed notice is due; 0 when idle.
    qint64 noticeAt() const { return m_noticeAt; }
    // Longest single timer run; a longer wait is re-armed in steps of it.
    void setMaxStepMs(int ms);
    int armedIntervalMs() const;

signals:
    void showClassOverNotification(int remainingSecs);

private:
    void arm();
    void onTimeout();
    static qint64 now();

    ClassroomWindow* m_window;
    QTimer* m_timer;
    qint64 m_noticeAt = 0;
    int m_maxStepMs;
};

} // namespace VX
