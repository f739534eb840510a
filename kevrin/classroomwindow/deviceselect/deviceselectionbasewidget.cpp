/*
 * Builds the row shared by audio devices, with a device list, a volume slider and a level test,
 * and runs it through a table of member function pointers in m_ops. A derived row supplies that
 * table and calls the helpers here from its own handlers. fillDevices rebuilds the list under
 * m_updating, chooseDevice and applyVolume pass user changes on to the library, and the timer
 * drives the level bar while a test runs. Hiding the row ends the test.
 */
#include "kevrin/classroomwindow/deviceselect/deviceselectionbasewidget.h"

#include "base/locale.h"
#include "base/widgets/customroundedprogressbar.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/globalconfig.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace VX {

DeviceSelectionBaseWidget::DeviceSelectionBaseWidget(const RowOperations& operations, const QString& iconName,
                                                     const char* nameKey, QWidget* parent)
    : QFrame(parent), m_ops(operations)
{
    m_levelTimer = new QTimer(this);
    // The level is sampled five times a second while the timer runs.
    m_levelTimer->setInterval(200);
    setFixedHeight(90);

    m_testButton = new QPushButton(text("IDS_TEST"), this);
    m_testButton->setObjectName(QStringLiteral("DeviceSelectionWidget_detect"));
    m_testButton->setFixedSize(34, 20);
    m_testButton->setCheckable(true);
    m_testButton->setChecked(false);
    m_volumeLabel = new QLabel(QStringLiteral("0%"), this);
    m_volumeLabel->setObjectName(QStringLiteral("DeviceSelectionWidget_12p_txt"));
    m_volumeLabel->setMinimumWidth(39);
    m_deviceList = new QComboBox(this);
    m_deviceList->setObjectName(QStringLiteral("DeviceSelectionWidget_combox"));
    m_deviceList->setFixedSize(140, 26);
    m_volumeSlider = new QSlider(Qt::Horizontal, this);
    m_volumeSlider->setObjectName(QStringLiteral("DeviceSelectionWidget_slider"));
    m_volumeSlider->setFixedWidth(140);
    // The slider uses the library's own scale of 0 to 255, so values pass through unconverted;
    // only the label turns them into percent.
    m_volumeSlider->setRange(0, 255);
    m_levelBar = new CustomRoundedProgressBar(this);
    m_levelBar->setFixedSize(190, 12);
    m_levelBar->setEmptyColor(QColor(72, 72, 72, 255));
    m_levelBar->setFilledColor(QColor(3, 181, 173, 255));
    m_levelBar->setShowEmptyBlocks(true);
    m_levelBar->setRange(0, 100);
    m_levelBar->setBlockWidth(4);

    auto* icon = new QLabel(this);
    icon->setObjectName(iconName);
    icon->setFixedSize(30, 30);
    auto* name = new QLabel(text(nameKey), this);
    name->setObjectName(QStringLiteral("DeviceSelectionWidget_14p_txt"));
    name->setAlignment(Qt::AlignCenter);
    auto* line1 = new QHBoxLayout;
    line1->setContentsMargins(0, 0, 0, 0);
    line1->setSpacing(0);
    line1->addWidget(icon);
    line1->addSpacing(10);
    line1->addWidget(name);
    line1->addStretch();
    line1->addWidget(m_deviceList);

    auto* volume = new QLabel(text("IDS_VOLUME"), this);
    volume->setObjectName(QStringLiteral("DeviceSelectionWidget_12p_txt"));
    auto* line2 = new QHBoxLayout;
    line2->setContentsMargins(0, 0, 0, 0);
    line2->setSpacing(0);
    line2->addWidget(volume);
    line2->addSpacing(17);
    line2->addWidget(m_volumeLabel);
    line2->addStretch();
    line2->addWidget(m_volumeSlider);

    auto* line3 = new QHBoxLayout;
    line3->setContentsMargins(0, 0, 0, 0);
    line3->setSpacing(0);
    line3->addWidget(m_testButton);
    line3->addStretch();
    line3->addWidget(m_levelBar);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(line1);
    column->addStretch();
    column->addLayout(line2);
    column->addStretch();
    column->addLayout(line3);

    // Virtual slots: each row's own operations run.
    connect(m_deviceList, &QComboBox::currentTextChanged, this, [this](const QString& n) { onDeviceChanged(n); });
    connect(m_levelTimer, &QTimer::timeout, this, [this] { updateLevel(); });
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this](int value) { onVolumeChanged(value); });
    // clicked comes from the user and not from setChecked(), so showTesting and showIdle can
    // correct the button without starting or stopping a test again.
    connect(m_testButton, &QPushButton::clicked, this, [this](bool checked) {
        if (checked)
            startTest();
        else
            stopTest();
    });
}

DeviceSelectionBaseWidget::~DeviceSelectionBaseWidget()
{
    if (m_levelTimer->isActive())
        m_levelTimer->stop();
}

QString DeviceSelectionBaseWidget::volumeText(int value)
{
    // The cast cuts the fraction off: 128 gives 50.2 and shows 50%, 254 gives 99.6 and shows 99%,
    // and only 255 reaches 100%.
    const float percent = static_cast<float>(value) / 255.0f * 100.0f;
    return QString::number(static_cast<int>(percent)) + QLatin1Char('%');
}

OrvixSdk::IZoneFrame* DeviceSelectionBaseWidget::zoneFrame() { return ZoneFrameWrapper::getInstance()->getZoneFrame(); }

QString DeviceSelectionBaseWidget::text(const char* key)
{
    return Locale::GetInstance()->GetStringFromID(QLatin1String(key));
}

QString DeviceSelectionBaseWidget::deviceName(OrvixSdk::IZoneFrame* frame, NameOperation operation, int index)
{
    if (!frame)
        return QString();
    char buffer[OrvixSdk::DEVICE_NAME_SIZE];
    std::memset(buffer, 0, sizeof(buffer));
    // Any result but 0 counts as failure and yields an empty name, which fillDevices leaves out of
    // the list.
    if ((frame->*operation)(index, buffer) != 0)
        return QString();
    // Never past the buffer, whether or not the library ended the name.
    return QString::fromUtf8(buffer, int(qstrnlen(buffer, sizeof(buffer))));
}

// Only the sampling begins here; the button's text and state are changed by showTesting.
void DeviceSelectionBaseWidget::startTest() { m_levelTimer->start(); }

void DeviceSelectionBaseWidget::stopTest()
{
    if (m_levelTimer->isActive())
        m_levelTimer->stop();
}

void DeviceSelectionBaseWidget::showEvent(QShowEvent*) { refreshDevices(); }

void DeviceSelectionBaseWidget::hideEvent(QHideEvent* event)
{
    // Without this the timer would go on sampling for a row nobody sees.
    stopTest();
    QFrame::hideEvent(event);
}

void DeviceSelectionBaseWidget::fillDevices()
{
    // Filling the list emits currentTextChanged, and chooseDevice returns early while this is set,
    // so the refresh does not overwrite the saved name.
    m_updating = true;
    m_deviceList->clear();
    OrvixSdk::IZoneFrame* frame = zoneFrame();
    const int count = frame ? (frame->*m_ops.count)() : 0;
    if (count <= 0) {
        m_deviceList->addItem(text("IDS_NO_DEVICE"));
    } else {
        for (int index = 0; index < count; ++index) {
            const QString name = deviceName(frame, m_ops.name, index);
            if (!name.isEmpty())
                m_deviceList->addItem(name);
        }
        const QString saved = (GlobalConfig::GetInstance()->*m_ops.savedName)();
        const int savedIndex = saved.isEmpty() ? -1 : m_deviceList->findText(saved);
        if (savedIndex >= 0) {
            // The flag keeps chooseDevice out of this change, so the restored device has to be
            // handed to the library directly below.
            m_deviceList->setCurrentIndex(savedIndex);
            const QByteArray utf8 = saved.toUtf8();
            (frame->*m_ops.select)(utf8.constData(), utf8.size());
        } else {
            // A saved device that went away: the default is shown, the saved name kept.
            const QString fallback = deviceName(frame, m_ops.name, -1);
            const int fallbackIndex = fallback.isEmpty() ? -1 : m_deviceList->findText(fallback);
            // The default is only marked in the list, neither selected in the library nor saved,
            // so the saved device is found again once it is back.
            if (fallbackIndex >= 0)
                m_deviceList->setCurrentIndex(fallbackIndex);
        }
    }
    const int volume = frame ? (frame->*m_ops.volume)() : -1;
    // -1 means that no volume could be had, and the slider keeps its position. Otherwise a changed
    // value emits valueChanged, which m_updating does not hold back in applyVolume.
    if (volume != -1)
        m_volumeSlider->setValue(volume);
    m_updating = false;
}

void DeviceSelectionBaseWidget::chooseDevice(const QString& name)
{
    // Drops changes made by fillDevices and the placeholder entry, which must never be stored as a
    // device name.
    if (m_updating || name == text("IDS_NO_DEVICE"))
        return;
    if (OrvixSdk::IZoneFrame* frame = zoneFrame()) {
        const QByteArray utf8 = name.toUtf8();
        (frame->*m_ops.select)(utf8.constData(), utf8.size());
    }
    (GlobalConfig::GetInstance()->*m_ops.saveName)(name);
}

void DeviceSelectionBaseWidget::applyVolume(int value)
{
    if (OrvixSdk::IZoneFrame* frame = zoneFrame())
        (frame->*m_ops.setVolume)(value);
    // The label follows the slider even when there is no frame to take the volume.
    m_volumeLabel->setText(volumeText(value));
}

void DeviceSelectionBaseWidget::readLevel()
{
    OrvixSdk::IZoneFrame* frame = zoneFrame();
    // With no frame the bar falls to 0 instead of keeping its last level.
    m_levelBar->setValue(frame ? static_cast<quint16>((frame->*m_ops.level)()) : 0);
}

void DeviceSelectionBaseWidget::showTesting()
{
    // The button may already be checked by the click that began the test; this covers a test
    // started from code, so that state and text agree.
    if (!m_testButton->isChecked())
        m_testButton->setChecked(true);
    m_testButton->setText(text("IDS_STOP"));
}

void DeviceSelectionBaseWidget::showIdle()
{
    if (m_testButton->isChecked())
        m_testButton->setChecked(false);
    m_testButton->setText(text("IDS_TEST"));
}

} // namespace VX
