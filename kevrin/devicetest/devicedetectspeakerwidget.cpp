#include "kevrin/devicetest/devicedetectspeakerwidget.h"

#include "kevrin/settings/globalconfig.h"
#include "sdk/orvix/orvixsdk.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace VX {

DeviceDetectSpeakerWidget::DeviceDetectSpeakerWidget()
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
    if (zoneFrame())
        zoneFrame()->SetSpeakerVolume(value);
}

bool DeviceDetectSpeakerWidget::needsDetection()
{
    return !(GlobalConfig::GetInstance()->GetDeviceDetectedFlag() & SpeakerBit);
}

void DeviceDetectSpeakerWidget::onDevicesRefreshed()
{
    DeviceDetectSelectableWidget::onDevicesRefreshed();
    if (!zoneFrame())
        return;
    const int volume = zoneFrame()->GetSpeakerVolume();
    if (volume != -1)
        m_volumeSlider->setValue(volume);
}

bool DeviceDetectSpeakerWidget::startDeviceTest()
{
    return zoneFrame()->StartSpeakerTest(testSoundPath().toUtf8().constData()) == 0;
}

void DeviceDetectSpeakerWidget::clearDetectedFlag() { clearBit(SpeakerBit); }

void DeviceDetectSpeakerWidget::setDetectedFlag() { setBit(SpeakerBit); }

int DeviceDetectSpeakerWidget::deviceCount() { return zoneFrame() ? zoneFrame()->GetSpeakerCount() : 0; }

int DeviceDetectSpeakerWidget::deviceName(int index, char* buffer)
{
    return zoneFrame() ? zoneFrame()->GetSpeakerName(index, buffer) : -1;
}

void DeviceDetectSpeakerWidget::selectDevice(const char* utf8Name, int byteLength)
{
    if (zoneFrame())
        zoneFrame()->SelectSpeaker(utf8Name, byteLength);
}

void DeviceDetectSpeakerWidget::stopDeviceTest()
{
    if (zoneFrame())
        zoneFrame()->StopSpeakerTest();
}

QString DeviceDetectSpeakerWidget::savedDeviceName() { return GlobalConfig::GetInstance()->GetSpeaker(); }

void DeviceDetectSpeakerWidget::saveDeviceName(const QString& name) { GlobalConfig::GetInstance()->SetSpeaker(name); }

QString DeviceDetectSpeakerWidget::okButtonText() { return text("ID_SPEAKER_OK"); }

QString DeviceDetectSpeakerWidget::failButtonText() { return text("ID_SPEAKER_FAILED"); }

void DeviceDetectSpeakerWidget::showQuestion() { m_stateWidget->showCustom(text("IDS_SPEAKER_ENSURE_MSG")); }

} // namespace VX
