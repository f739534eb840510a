/*
 * Binds the shared audio row to the speaker through a table of library and settings member
 * pointers; the slots forward to the base's shared steps. Testing differs from the microphone row
 * in that the library is given a sound file to play, found below the application's folder.
 */
#include "kevrin/classroomwindow/deviceselect/speakerselectionwidget.h"

#include "base/widgets/customroundedprogressbar.h"
#include "kevrin/settings/globalconfig.h"

#include <QCoreApplication>

namespace VX {

namespace {

DeviceSelectionBaseWidget::RowOperations speakerOperations()
{
    using F = OrvixSdk::IZoneFrame;
    // Entries are matched by position with RowOperations, so the order here must follow the order
    // of its fields.
    return {&F::GetSpeakerCount,  &F::GetSpeakerName,  &F::SelectSpeaker,         &F::GetSpeakerLevel,
            &F::GetSpeakerVolume, &F::SetSpeakerVolume, &GlobalConfig::GetSpeaker, &GlobalConfig::SetSpeaker};
}

} // namespace

SpeakerSelectionWidget::SpeakerSelectionWidget(QWidget* parent)
    : DeviceSelectionBaseWidget(speakerOperations(), QStringLiteral("SpeakerSelectionWidget_icon"), "IDS_SPEAKER",
                                parent)
{
}

void SpeakerSelectionWidget::updateLevel() { readLevel(); }

void SpeakerSelectionWidget::refreshDevices() { fillDevices(); }

void SpeakerSelectionWidget::onVolumeChanged(int value) { applyVolume(value); }

void SpeakerSelectionWidget::onDeviceChanged(const QString& name) { chooseDevice(name); }

void SpeakerSelectionWidget::startTest()
{
    showTesting();
    OrvixSdk::IZoneFrame* frame = zoneFrame();
    // With the program in C:/App this gives C:/App/Assets/Sound/Test.wav. The named byte array
    // owns the UTF-8 text, so the pointer handed to the library stays valid during the call.
    const QByteArray sound = (QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Sound/Test.wav")).toUtf8();
    // A test that does not start keeps the button pressed without a level; a click ends it.
    if (frame && frame->StartSpeakerTest(sound.constData()) == 0)
        DeviceSelectionBaseWidget::startTest();
}

void SpeakerSelectionWidget::stopTest()
{
    DeviceSelectionBaseWidget::stopTest();
    showIdle();
    // The library may not exist, since a test can be shown without one; the row returns to idle
    // either way.
    if (OrvixSdk::IZoneFrame* frame = zoneFrame())
        frame->StopSpeakerTest();
    levelBar()->setValue(0);
}

} // namespace VX
