/*
 * Declares a subclass that fills in the base row's pure virtual slots and also overrides the two
 * test slots, which need the microphone's own library calls.
 */
#pragma once

#include "kevrin/classroomwindow/deviceselect/deviceselectionbasewidget.h"

namespace VX {

// The mic row of the device pop-up.
class MicSelectionWidget : public DeviceSelectionBaseWidget {
    Q_OBJECT
public:
    explicit MicSelectionWidget(QWidget* parent = nullptr);

public slots:
    void updateLevel() override;
    void refreshDevices() override;
    void onVolumeChanged(int value) override;
    void onDeviceChanged(const QString& name) override;
    void startTest() override;
    void stopTest() override;
};

} // namespace VX
