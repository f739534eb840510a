/*
 * Binds the shared audio row to the microphone: a table of member pointers tells the base class
 * which library calls and settings accessors to use, and the slots forward to the base's shared
 * steps. Only the test differs, as it starts and stops the library's microphone test around the
 * base's own start and stop.
 */
#include "kevrin/classroomwindow/deviceselect/micselectionwidget.h"

#include "base/widgets/customroundedprogressbar.h"
#include "kevrin/settings/globalconfig.h"

namespace VX {

namespace {

DeviceSelectionBaseWidget::RowOperations micOperations()
{
    using F = OrvixSdk::IZoneFrame;
    // The entries are matched by position. The level and volume getters have the same type, so
    // swapping them would still compile.
    return {&F::GetMicCount,   &F::GetMicName,   &F::SelectMic,         &F::GetMicLevel,
            &F::GetMicVolume,  &F::SetMicVolume, &GlobalConfig::GetMic, &GlobalConfig::SetMic};
}

} // namespace

MicSelectionWidget::MicSelectionWidget(QWidget* parent)
    : DeviceSelectionBaseWidget(micOperations(), QStringLiteral("MicSelectionWidget_icon"), "IDS_MIC", parent)
{
}

void MicSelectionWidget::updateLevel() { readLevel(); }

void MicSelectionWidget::refreshDevices() { fillDevices(); }

void MicSelectionWidget::onVolumeChanged(int value) { applyVolume(value); }

void MicSelectionWidget::onDeviceChanged(const QString& name) { chooseDevice(name); }

void MicSelectionWidget::startTest()
{
    // The button changes first, so it shows the test whether or not the library starts one.
    showTesting();
    OrvixSdk::IZoneFrame* frame = zoneFrame();
    // A test that does not start keeps the button pressed without a level; a click ends it.
    if (frame && frame->StartMicTest(1) == 0)
        DeviceSelectionBaseWidget::startTest();
}

void MicSelectionWidget::stopTest()
{
    DeviceSelectionBaseWidget::stopTest();
    showIdle();
    if (OrvixSdk::IZoneFrame* frame = zoneFrame())
        frame->StopMicTest();
    levelBar()->setValue(0);
}

} // namespace VX
