/*
 * Extends the selectable-device tester with a level meter, a timer and an error tip. The base
 * class works through the protected overrides, while stopDetect is public so that the page holding
 * the tester can end a test.
 */
#pragma once

#include "kevrin/devicetest/devicedetectbase.h"

class QLabel;
class QTimer;

namespace VX {

class CustomRoundedProgressBar;

// The microphone tester: a level meter while the test runs, then "can you hear it?".
class DeviceDetectMicWidget : public DeviceDetectSelectableWidget {
    Q_OBJECT
public:
    DeviceDetectMicWidget();
    ~DeviceDetectMicWidget() override;

    void stopDetect() override;

    CustomRoundedProgressBar* levelMeter() const { return m_levelMeter; }
    QTimer* levelTimer() const { return m_levelTimer; }
    QLabel* tipLabel() const { return m_tipLabel; }
    QLabel* errorTipLabel() const { return m_errorTipLabel; }

public slots:
    void onDetectTimer();

protected:
    bool startDeviceTest() override;
    void showDetectFailed() override;
    void setStopDetectLook() override;
    void setStartDetectLook() override;

private:
    // These stay null until set, and the accessors hand them out as they are.
    QLabel* m_tipLabel = nullptr;
    QLabel* m_errorTipLabel = nullptr;
    QTimer* m_levelTimer = nullptr;
    CustomRoundedProgressBar* m_levelMeter = nullptr;
};

} // namespace VX
