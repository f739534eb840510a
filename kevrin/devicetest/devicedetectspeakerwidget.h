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
    void onDevicesRefreshed() override;
    bool startDeviceTest() override;

private:
    QSlider* m_volumeSlider = nullptr;
};

} // namespace VX
