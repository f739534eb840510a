/*
 * Declares a frame that owns three testers and drives them together. Their flag changes come out
 * as one signal without arguments, so a listener has to ask the testers, through the accessors,
 * which one changed. Pointers are all it holds, so forward declarations are enough here.
 */
#pragma once

#include <QFrame>

namespace VX {

class DeviceDetectCameraWidget;
class DeviceDetectMicWidget;
class DeviceDetectSpeakerWidget;

// The device test page: microphone, speaker and camera side by side.
class DeviceDetectView : public QFrame {
    Q_OBJECT
public:
    explicit DeviceDetectView(QWidget* parent = nullptr);
    ~DeviceDetectView() override;

    void refreshAll();
    void stopAll();
    void startAll();

    DeviceDetectMicWidget* micWidget() const { return m_micWidget; }
    DeviceDetectSpeakerWidget* speakerWidget() const { return m_speakerWidget; }
    DeviceDetectCameraWidget* cameraWidget() const { return m_cameraWidget; }

signals:
    void deviceDetectedFlagChanged();

public slots:
    void onBeautyOpenStateChanged(bool bopned);

private:
    DeviceDetectMicWidget* m_micWidget = nullptr;
    DeviceDetectSpeakerWidget* m_speakerWidget = nullptr;
    DeviceDetectCameraWidget* m_cameraWidget = nullptr;
};

} // namespace VX
