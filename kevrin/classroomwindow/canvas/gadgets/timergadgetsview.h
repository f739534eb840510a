#pragma once

#include "kevrin/classroomwindow/canvas/gadgets/gadgetsview.h"

#include <functional>

class QSoundEffect;

namespace VX {

// The class countdown timer: the owner sets it and starts it; everybody's counts down.
class TimerGadgetsView : public GadgetsView {
    Q_OBJECT
public:
    enum TimerStatus { Default = 0, Running = 1, Finished = 2 };
    Q_ENUM(TimerStatus)

    explicit TimerGadgetsView(QWidget* parent);
    ~TimerGadgetsView() override;

    // The QML type "TimerGadget" of "VX.TimerGadget" 1.0 (its status values).
    static void registerQmlType();

    // What plays the alert: true starts it, false stops it. Tests replace the sound.
    using AlertPlayer = std::function<void(TimerGadgetsView* view, bool play)>;
    static void setAlertPlayer(AlertPlayer player);

    void setValue(int seconds);
    void setClockStatus(int status);
    void startCountingDown();
    int currentTime() const;
    int clockStatus() const;
    // The countdown's step; tests shorten it.
    void setTickInterval(int ms);

signals:
    void startButtonClicked();

public slots:
    void onIndicatorShown();
    void onIndicatorHidden();

private:
    void applyStartingValue();
    void playAlert(bool play);

    bool m_startValuePending = true;
    QSoundEffect* m_alert = nullptr;
};

} // namespace VX
