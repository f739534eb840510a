/*
 * Declares a subclass that fills in the base row's pure virtual slots and also overrides both test
 * slots, which need the speaker's own library calls.
 */
#pragma once

#include "kevrin/classroomwindow/deviceselect/deviceselectionbasewidget.h"

namespace VX {

// The speaker row of the device pop-up.
class SpeakerSelectionWidget : public DeviceSelectionBaseWidget {
    Q_OBJECT
public:
    explicit SpeakerSelectionWidget(QWidget* parent = nullptr);

public slots:
    void updateLevel() override;
    void refreshDevices() override;
    void onVolumeChanged(int value) override;
    void onDeviceChanged(const QString& name) override;
    void startTest() override;
    void stopTest() override;
};

} // namespace VX
