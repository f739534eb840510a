/*
 * Builds the speaker column of the device tests and ties its slider to the volume held by the SDK.
 * The base class is given a table of the SDK and config functions for speakers, while this class
 * adds the layout, the volume and the call that starts the sound. Volume flows both ways: a slider
 * move is written to the SDK, and a device refresh reads the SDK's value back into the slider.
 */
#include "kevrin/devicetest/devicedetectspeakerwidget.h"

#include "kevrin/settings/globalconfig.h"
#include "sdk/orvix/orvixsdk.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace VX {

namespace {

// Filled by position, so the entries must keep the order of the fields in SoundDeviceKind.
const SoundDeviceKind kSpeakerKind{DeviceDetectBase::SpeakerBit,
                                   &OrvixSdk::IZoneFrame::GetSpeakerCount,
                                   &OrvixSdk::IZoneFrame::GetSpeakerName,
                                   &OrvixSdk::IZoneFrame::SelectSpeaker,
                                   &OrvixSdk::IZoneFrame::StopSpeakerTest,
                                   &GlobalConfig::GetSpeaker,
                                   &GlobalConfig::SetSpeaker,
                                   "ID_SPEAKER_OK",
                                   "ID_SPEAKER_FAILED",
                                   "IDS_SPEAKER_ENSURE_MSG"};

} // namespace

DeviceDetectSpeakerWidget::DeviceDetectSpeakerWidget()
    : DeviceDetectSelectableWidget(kSpeakerKind)
{
    setObjectName(QStringLiteral("SpeakerDetectView"));
    m_volumeSlider = new QSlider(Qt::Horizontal, this);
    m_volumeSlider->setObjectName(QStringLiteral("SpeakerDetectViewVolumeSlider"));
    m_volumeSlider->setRange(0, 255);
    m_volumeSlider->setFixedSize(170, 20);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("SpeakerDetectViewSpeakerIcon"));
    icon->setFixedSize(51, 51);
    auto* caption = new QLabel(text("IDS_SPEAKER"), this);
    caption->setObjectName(QStringLiteral("DeviceDetectViewIconLabel"));
    auto* smallIcon = new QLabel(this);
    smallIcon->setObjectName(QStringLiteral("SpeakerDetectViewSpeakerSmallIcon"));
    smallIcon->setFixedSize(20, 20);
    auto* volumeRow = new QHBoxLayout;
    volumeRow->setContentsMargins(0, 0, 0, 0);
    volumeRow->addStretch();
    volumeRow->addWidget(smallIcon);
    volumeRow->addSpacing(20);
    volumeRow->addWidget(m_volumeSlider);
    volumeRow->addStretch();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignCenter);
    column->addSpacing(50);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addWidget(caption, 0, Qt::AlignHCenter);
    column->addSpacing(45);
    column->addLayout(makeDeviceRow());
    column->addSpacing(45);
    column->addLayout(volumeRow);
    // This stretch takes up the spare height, so the base class's state widget and button row stay
    // at the bottom.
    column->addStretch(1);
    column->addWidget(m_stateWidget, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addLayout(m_buttonRow);
    column->addSpacing(70);

    connectSignals();
    updateDetectButton();
    connect(m_volumeSlider, &QSlider::valueChanged, this, &DeviceDetectSpeakerWidget::onVolumeChanged);
}

QString DeviceDetectSpeakerWidget::testSoundPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Assets/Sound/Test.wav");
}

void DeviceDetectSpeakerWidget::onVolumeChanged(int value)
{
    // Without a zone frame the slider still moves, but no volume is sent.
    if (zoneFrame())
        zoneFrame()->SetSpeakerVolume(value);
}

void DeviceDetectSpeakerWidget::onDevicesRefreshed()
{
    DeviceDetectSelectableWidget::onDevicesRefreshed();
    if (!zoneFrame())
        return;
    const int volume = zoneFrame()->GetSpeakerVolume();
    // A reading of -1 leaves the slider as it was. Any other is clamped to 0..255, and if it moves
    // the slider, onVolumeChanged sends the result back to the SDK: with the slider at 100, a
    // reading of 300 sets and sends 255.
    if (volume != -1)
        m_volumeSlider->setValue(volume);
}

bool DeviceDetectSpeakerWidget::startDeviceTest()
{
    // The UTF-8 copy of the path lives only until this statement ends, so the pointer is good just
    // for the call. A result of 0 counts as started.
    return zoneFrame()->StartSpeakerTest(testSoundPath().toUtf8().constData()) == 0;
}

} // namespace VX
