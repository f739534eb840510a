/*
 * Runs the microphone test: it starts the room library's recording test, polls the input level on
 * a timer and draws it on a meter while the user judges whether there is sound. The device list,
 * the saved choice and the yes or no answer are handled by the selectable base class, steered by a
 * table of library and settings calls. This class adds the meter and two tips, and its overrides
 * call the base version before touching their own widgets.
 */
#include "kevrin/devicetest/devicedetectmicwidget.h"

#include "base/widgets/customroundedprogressbar.h"
#include "kevrin/settings/globalconfig.h"
#include "sdk/orvix/orvixsdk.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace VX {

namespace {

// The order must follow SoundDeviceKind's fields. The compiler would not notice the count and stop
// calls being swapped, as they have the same signature, nor the three text keys. The base class
// keeps a reference to this object, so it must outlive the widgets, as a namespace constant does.
const SoundDeviceKind kMicKind{DeviceDetectBase::MicBit,
                               &OrvixSdk::IZoneFrame::GetMicCount,
                               &OrvixSdk::IZoneFrame::GetMicName,
                               &OrvixSdk::IZoneFrame::SelectMic,
                               &OrvixSdk::IZoneFrame::StopMicTest,
                               &GlobalConfig::GetMic,
                               &GlobalConfig::SetMic,
                               "IDS_HAS_SOUND",
                               "IDS_NO_SOUND",
                               "IDS_MIC_ENSURE_MSG"};

} // namespace

DeviceDetectMicWidget::DeviceDetectMicWidget()
    : DeviceDetectSelectableWidget(kMicKind)
{
    setObjectName(QStringLiteral("MicDetectView"));
    m_tipLabel = new QLabel(text("IDS_DETECT_MIC_TIP"), this);
    m_tipLabel->setWordWrap(true);
    m_tipLabel->setAlignment(Qt::AlignCenter);
    m_tipLabel->setFixedWidth(195);
    m_tipLabel->hide();
    m_extraWidget = m_tipLabel;
    m_errorTipLabel = new QLabel(text("ID_MIC_DETECT_FAILED_MSG"), this);
    m_errorTipLabel->setObjectName(QStringLiteral("DeviceDetectViewErrTipLabel"));
    m_errorTipLabel->hide();
    m_levelTimer = new QTimer(this);
    // The timer is only prepared here; startDeviceTest starts it, and the meter then refreshes
    // five times a second.
    m_levelTimer->setInterval(200);
    connect(m_levelTimer, &QTimer::timeout, this, &DeviceDetectMicWidget::onDetectTimer);
    m_levelMeter = new CustomRoundedProgressBar(this);
    m_levelMeter->setFixedSize(170, 20);
    // The upper end matches the cap in onDetectTimer; change both together.
    m_levelMeter->setRange(0, 100);
    m_levelMeter->setBlockWidth(6);
    m_levelMeter->setSpacing(6);
    m_levelMeter->setRadius(3);
    m_levelMeter->setFilledColor(QColor(0x03, 0xB5, 0xAD));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("MicDetectViewMicIcon"));
    icon->setFixedSize(51, 51);
    auto* caption = new QLabel(text("IDS_MIC"), this);
    caption->setObjectName(QStringLiteral("DeviceDetectViewIconLabel"));
    auto* smallIcon = new QLabel(this);
    smallIcon->setObjectName(QStringLiteral("MicDetectViewMicSmallIcon"));
    smallIcon->setFixedSize(20, 20);
    auto* meterRow = new QHBoxLayout;
    meterRow->setContentsMargins(0, 0, 0, 0);
    meterRow->setSpacing(0);
    meterRow->addStretch();
    meterRow->addWidget(smallIcon);
    meterRow->addSpacing(20);
    meterRow->addWidget(m_levelMeter);
    meterRow->addStretch();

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
    column->addLayout(meterRow);
    column->addSpacing(40);
    column->addWidget(m_tipLabel, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    column->addWidget(m_errorTipLabel, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(m_stateWidget, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    column->addLayout(m_buttonRow);
    column->addSpacing(70);

    updateDetectButton();
    // Called from this constructor so that the virtual calls see the finished microphone widgets
    // and this class's overrides.
    connectSignals();
}

DeviceDetectMicWidget::~DeviceDetectMicWidget()
{
    if (m_levelTimer->isActive())
        m_levelTimer->stop();
}

void DeviceDetectMicWidget::stopDetect()
{
    DeviceDetectSelectableWidget::stopDetect();
    // The meter shows a running test only.
    m_levelTimer->stop();
    // Zeroed once the timer is stopped; a timer left running would put a level back on the meter
    // within 200 ms.
    m_levelMeter->setValue(0);
}

void DeviceDetectMicWidget::onDetectTimer()
{
    OrvixSdk::IZoneFrame* frame = zoneFrame();
    if (!frame)
        return;
    // Just the low 16 bits are taken as the level, read as unsigned: 0x10032 becomes 0x0032, or
    // 50, and is drawn as 50. A level of 250 is drawn as 100, the end of the meter's range.
    const int level = int(quint16(frame->GetMicLevel() & 0xFFFF));
    m_levelMeter->setValue(qMin(level, 100));
}

bool DeviceDetectMicWidget::startDeviceTest()
{
    // Anything but 0 means the test did not start; the timer then stays off and the caller gets
    // false.
    if (zoneFrame()->StartMicTest(1) != 0)
        return false;
    m_levelTimer->start();
    return true;
}

void DeviceDetectMicWidget::showDetectFailed()
{
    DeviceDetectSelectableWidget::showDetectFailed();
    // The tip stays up until setStopDetectLook hides it for the next test.
    m_errorTipLabel->show();
}

void DeviceDetectMicWidget::setStopDetectLook()
{
    DeviceDetectSelectableWidget::setStopDetectLook();
    m_tipLabel->show();
    // A test runs (and a success follows one): the last failure's tip goes.
    m_errorTipLabel->hide();
}

void DeviceDetectMicWidget::setStartDetectLook()
{
    DeviceDetectSelectableWidget::setStartDetectLook();
    // Only the instruction goes; the error tip is left as it is, so a failure can still be read
    // when the button is back to its start look.
    m_tipLabel->hide();
}

} // namespace VX
