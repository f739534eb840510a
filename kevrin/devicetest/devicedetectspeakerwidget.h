#pragma once

#include "kevrin/devicetest/devicedetectbase.h"

class QSlider;

namespace VX {

// The speaker tester: plays the test sound on the chosen speaker, then "can you hear it?";
// the slider sets the speaker volume.
class DeviceDetectSpeakerWidget : public DeviceDetectSelectableWidget {
    Q_OBJECT
public:
    DeviceDetectSpeakerWidget();

    QSlider* volumeSlider() const { return m_volumeSlider; }
    // The sound the test plays: Assets/Sound/Test.wav beside the program.
    static QString testSoundPath();

public slots:
    void onVolumeChanged(int value);

protected:
    bool needsDetection() override;
    void onDevicesRefreshed() override;
    bool startDeviceTest() override;
    void clearDetectedFlag() override;
    void setDetectedFlag() override;
    int deviceCount() override;
    int deviceName(int index, char* buffer) override;
    void selectDevice(const char* utf8Name, int byteLength) override;
    void stopDeviceTest() override;
    QString savedDeviceName() override;
    void saveDeviceName(const QString& name) override;
    QString okButtonText() override;
    QString failButtonText() override;
    void showQuestion() override;

private:
    QSlider* m_volumeSlider = nullptr;
};

} // namespace VX
