/*
 * Tests a device picked from a combo box, with one button to start and stop and a line for the
 * result. refreshDevices() fills the list, picks a device and calls onDevicesRefreshed(), which
 * readies the button or, with an empty list, starts the search timer. onClickDetect() then starts
 * or stops the test, or searches again while the list is empty. DeviceDetectSelectableWidget
 * reaches its device through the member pointers in m_kind and lets the user judge the test by two
 * buttons; the outcome is kept as one bit of the detected flag in GlobalConfig.
 */
#include "kevrin/devicetest/devicedetectbase.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "kevrin/platform/mainwindowsize.h"
#include "kevrin/room/zoneframewrapper.h"
#include "kevrin/settings/globalconfig.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <cstring>

namespace VX {

namespace {

const QString kStateProperty = QStringLiteral("state");

} // namespace

// ---------------------------------------------------------------------------
// The result line

DeviceDetectBase::DetectStateWidget::DetectStateWidget(QWidget* parent)
    : QFrame(parent)
{
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("DetectStateIcon"));
    m_icon->setFixedSize(13, 13);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("DetectStateMsg"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(m_icon);
    layout->addWidget(m_message);
}

void DeviceDetectBase::DetectStateWidget::applyState(QLabel* label, const QString& state)
{
    label->setProperty("state", state);
    // A changed property does not restyle a widget by itself; polishing again makes style sheet
    // rules on the state take effect.
    label->style()->unpolish(label);
    label->style()->polish(label);
    label->show();
}

void DeviceDetectBase::DetectStateWidget::setIconState(const QString& state) { applyState(m_icon, state); }

void DeviceDetectBase::DetectStateWidget::setMessageState(const QString& state, const QString& text)
{
    m_message->setText(text);
    applyState(m_message, state);
}

void DeviceDetectBase::DetectStateWidget::showSucceeded()
{
    setIconState(QStringLiteral("suc"));
    setMessageState(QStringLiteral("suc"), text("IDS_DETECT_SUC"));
    show();
}

void DeviceDetectBase::DetectStateWidget::showFailed()
{
    setIconState(QStringLiteral("failed"));
    setMessageState(QStringLiteral("failed"), text("IDS_DETECT_FAILED"));
    show();
}

void DeviceDetectBase::DetectStateWidget::showUndetected()
{
    m_icon->hide();
    setMessageState(QStringLiteral("failed"), text("IDS_DEVICE_UNDETECTED"));
    show();
}

void DeviceDetectBase::DetectStateWidget::showNoDevice()
{
    m_icon->hide();
    setMessageState(QStringLiteral("failed"), text("IDS_NO_DEVICE"));
    show();
}

void DeviceDetectBase::DetectStateWidget::showSearching()
{
    m_icon->hide();
    setMessageState(QStringLiteral("suc"), text("IDS_DEV_DETECT_SEARCHING"));
    show();
}

void DeviceDetectBase::DetectStateWidget::showCustom(const QString& customText)
{
    m_icon->hide();
    setMessageState(QStringLiteral("custom"), customText);
    show();
}

QString DeviceDetectBase::DetectStateWidget::messageText() const { return m_message->text(); }

QString DeviceDetectBase::DetectStateWidget::messageState() const { return m_message->property("state").toString(); }

// isHidden() is about the label itself, so this can be true while the window around it is not on
// screen.
bool DeviceDetectBase::DetectStateWidget::iconShown() const { return !m_icon->isHidden(); }

// ---------------------------------------------------------------------------
// The tester

DeviceDetectBase::DeviceDetectBase()
{
    setFixedHeight(scaleByMainWindowHeight(540));
    m_detectButton = new QPushButton(this);
    m_detectButton->setObjectName(QStringLiteral("DetectBtn"));
    m_detectButton->setCheckable(true);
    m_detectButton->setFixedSize(98, 36);
    m_deviceCombo = new QComboBox(this);
    m_deviceCombo->setObjectName(QStringLiteral("DeviceDectectViewDevCombo"));
    m_deviceCombo->setFixedSize(170, 25);
    // An empty list says so rather than showing a blank box; the list itself stays empty.
    m_deviceCombo->setPlaceholderText(text("IDS_NO_DEVICE"));
    // Long device names are cut in the narrow combo: the tool tip gives the whole name.
    connect(m_deviceCombo, &QComboBox::currentTextChanged, m_deviceCombo, &QComboBox::setToolTip);
    m_stateWidget = new DetectStateWidget(this);
    m_stateWidget->hide();
    m_searchTimer = new QTimer(this);
    connect(m_searchTimer, &QTimer::timeout, this, &DeviceDetectBase::onSearchTimeout);
}

DeviceDetectBase::~DeviceDetectBase()
{
    if (m_searchTimer->isActive())
        m_searchTimer->stop();
}

OrvixSdk::IZoneFrame* DeviceDetectBase::zoneFrame() { return ZoneFrameWrapper::getInstance()->getZoneFrame(); }

QString DeviceDetectBase::text(const char* key) { return Locale::GetInstance()->GetStringFromID(QLatin1String(key)); }

QLayout* DeviceDetectBase::makeDeviceRow()
{
    auto* label = new QLabel(text("IDS_DEVICE"), this);
    label->setObjectName(QStringLiteral("DeviceDetectViewDevLabel"));
    // As wide as its word in the label's own font, which a fixed width cut.
    label->ensurePolished();
    label->setMinimumWidth(label->sizeHint().width());
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(label);
    row->addSpacing(10);
    row->addWidget(m_deviceCombo);
    row->addStretch();
    return row;
}

// An empty result means that the call failed or the name was empty; refreshDevices() leaves such
// an entry out.
QString DeviceDetectBase::readDeviceName(int index)
{
    char buffer[kNameBufferSize];
    std::memset(buffer, 0, sizeof(buffer));
    if (deviceName(index, buffer) != 0)
        return QString();
    // Never past the buffer, whether or not the library ended the name.
    return QString::fromUtf8(buffer, int(qstrnlen(buffer, sizeof(buffer))));
}

void DeviceDetectBase::refreshDevices(int searchDelayMs)
{
    // Set before the refill, as onDevicesRefreshed() may start the timer; with devices in the list
    // the delay goes unused.
    m_searchTimer->setInterval(searchDelayMs);
    // Clearing, adding and selecting can all change the combo's text. The flag keeps
    // onDeviceChange() from saving those texts, which would replace the user's saved device with
    // the first one listed.
    refilling = true;
    m_deviceCombo->clear();
    const int count = zoneFrame() ? deviceCount() : 0;
    for (int index = 0; index < count; ++index) {
        const QString name = readDeviceName(index);
        if (name.isEmpty()) {
            VXLOG_WARNING("device name unreadable, left out", index);
            continue;
        }
        if (acceptDevice(name))
            m_deviceCombo->addItem(QIcon(), name);
    }
    // With a placeholder the combo no longer takes its first item by itself.
    if (m_deviceCombo->count() > 0 && m_deviceCombo->currentIndex() < 0)
        m_deviceCombo->setCurrentIndex(0);
    setCurrentDevice();
    refilling = false;
    onDevicesRefreshed();
}

void DeviceDetectBase::selectByName(const QString& name)
{
    const int index = m_deviceCombo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        m_deviceCombo->setCurrentIndex(index);
}

void DeviceDetectBase::setCurrentDevice()
{
    // The saved device wins if it is listed. Otherwise the combo follows the name read for index
    // -1, and if that is not listed either, the first item stays.
    const QString saved = savedDeviceName();
    const int index = saved.isEmpty() ? -1 : m_deviceCombo->findText(saved, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        m_deviceCombo->setCurrentIndex(index);
        const QByteArray utf8 = saved.toUtf8();
        // The length is in bytes, not characters: an accented e is one QChar but two bytes in
        // UTF-8. The array is a local so that its data lives through the call.
        selectDevice(utf8.constData(), utf8.size());
        return;
    }
    if (!zoneFrame())
        return;
    const QString fallback = readDeviceName(-1);
    if (!fallback.isEmpty())
        selectByName(fallback);
}

void DeviceDetectBase::onDevicesRefreshed()
{
    if (m_deviceCombo->count() == 0) {
        // The missing device is reported only when the timer fires; until then a searching text
        // stays in view.
        m_searchTimer->start();
        clearDetectedFlag();
        return;
    }
    hideDetectState();
    if (needsDetection())
        m_stateWidget->showUndetected();
    setStartDetectLook();
}

void DeviceDetectBase::onSearchTimeout()
{
    // The timer would fire again and again unless stopped.
    m_searchTimer->stop();
    setNoneDeviceState();
}

void DeviceDetectBase::setNoneDeviceState()
{
    m_detectButton->setText(text("IDS_DEV_DETECT_SEARCH"));
    m_stateWidget->showNoDevice();
    // The button now means search, so a click must not leave it looking pressed.
    m_detectButton->setCheckable(false);
    // Without the room library there is nothing to search for.
    m_detectButton->setEnabled(zoneFrame() != nullptr);
}

void DeviceDetectBase::setStateIfUnDetected()
{
    if (needsDetection())
        m_stateWidget->showUndetected();
}

void DeviceDetectBase::hideDetectState()
{
    if (m_stateWidget->isVisible() || !m_stateWidget->isHidden())
        m_stateWidget->hide();
}

void DeviceDetectBase::startDetect()
{
    hideDetectState();
    if (!detecting) {
        // The test counts as running from here until stopDetect(). In this class a test that
        // starts is a success at once; DeviceDetectSelectableWidget puts its question here
        // instead.
        if (zoneFrame() && startDeviceTest()) {
            detecting = true;
            showDetectSucceeded();
        } else {
            showDetectFailed();
        }
    }
    // Needed after a failure too: the click itself has checked the button, and this brings back
    // the start look.
    updateDetectButton();
}

void DeviceDetectBase::stopDetect()
{
    // The device is told to stop only if a test runs. The controls are reset in either case, so a
    // second call does no harm.
    if (detecting) {
        stopDeviceTest();
        detecting = false;
    }
    resetDetectControls();
}

void DeviceDetectBase::onClickDetect()
{
    if (m_deviceCombo->count() > 0) {
        if (detecting)
            stopDetect();
        else
            startDetect();
        return;
    }
    m_stateWidget->showSearching();
    // Blocks a second search while this one runs; setStartDetectLook() or, after the 1000 ms,
    // setNoneDeviceState() sets the button again.
    m_detectButton->setEnabled(false);
    refreshDevices(1000);
}

void DeviceDetectBase::onDeviceChange(const QString& devName)
{
    // An empty text comes from an emptied list and must not be saved as a choice.
    if (refilling || devName.isEmpty())
        return;
    const QByteArray utf8 = devName.toUtf8();
    selectDevice(utf8.constData(), utf8.size());
    saveDeviceName(devName);
}

void DeviceDetectBase::updateDetectButton()
{
    if (detecting)
        setStopDetectLook();
    else
        setStartDetectLook();
}

void DeviceDetectBase::resetDetectControls() { updateDetectButton(); }

void DeviceDetectBase::showDetectFailed()
{
    m_stateWidget->showFailed();
    // A failed test also takes back an earlier pass.
    clearDetectedFlag();
}

void DeviceDetectBase::setStopDetectLook()
{
    if (m_extraWidget)
        m_extraWidget->setStyleSheet(
            QStringLiteral("QLabel{font-size:12px;font-weight:400;color:rgba(3,181,173,1);line-height:15px;}"));
    m_detectButton->setCheckable(true);
    m_detectButton->setChecked(true);
    m_detectButton->setText(text("IDS_STOP_DETECT"));
    // Picking another device would select it in the middle of the test, so the combo is locked
    // until the start look returns.
    m_deviceCombo->setEnabled(false);
}

void DeviceDetectBase::showDetectSucceeded()
{
    m_stateWidget->showSucceeded();
    setDetectedFlag();
}

void DeviceDetectBase::setStartDetectLook()
{
    m_detectButton->setCheckable(true);
    m_detectButton->setChecked(false);
    m_detectButton->setEnabled(zoneFrame() != nullptr);
    m_detectButton->setText(text("IDS_START_DETECT"));
    m_deviceCombo->setEnabled(true);
}

void DeviceDetectBase::connectSignals()
{
    // The constructor makes neither connection, so the button and combo start and select nothing
    // until this has run. A second run would double each click, starting a test and stopping it at
    // once.
    connect(m_detectButton, &QPushButton::clicked, this, &DeviceDetectBase::onClickDetect);
    connect(m_deviceCombo, &QComboBox::currentTextChanged, this, &DeviceDetectBase::onDeviceChange);
}

bool DeviceDetectBase::acceptDevice(const QString& name)
{
    Q_UNUSED(name)
    return true;
}

void DeviceDetectBase::clearBit(int bit)
{
    GlobalConfig* config = GlobalConfig::GetInstance();
    const int flag = config->GetDeviceDetectedFlag();
    // The argument is a mask, not a position: with flag 6 and bit 2 the result is 4. A bit already
    // clear is left alone and emits nothing.
    if (!(flag & bit))
        return;
    config->SetDeviceDetectedFlag(flag & ~bit);
    emit detectedFlagChanged();
}

void DeviceDetectBase::setBit(int bit)
{
    GlobalConfig* config = GlobalConfig::GetInstance();
    // With flag 4 and bit 2 this gives 6. Unlike in clearBit(), the signal goes out even if
    // nothing changed.
    config->SetDeviceDetectedFlag(config->GetDeviceDetectedFlag() | bit);
    emit detectedFlagChanged();
}

// ---------------------------------------------------------------------------
// Yes or no

DeviceDetectSelectableWidget::DeviceDetectSelectableWidget(const SoundDeviceKind& kind)
    : m_kind(kind)
{
    // The row has no parent yet; it must be put into the tester's layout, which is also what gives
    // the two answer buttons their parent.
    m_buttonRow = new QHBoxLayout;
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_buttonRow->addStretch(0);
    m_buttonRow->addWidget(m_detectButton);
    m_buttonRow->addStretch(0);
}

QPushButton* DeviceDetectSelectableWidget::okButton()
{
    // Made on first use and then kept, so the connection exists once. The button has no parent
    // until showDetectSucceeded() adds it to the row.
    if (!m_okButton) {
        m_okButton = new QPushButton(QIcon(QStringLiteral(":/Image/Content/Dev/icon_detect_suc")), okButtonText());
        m_okButton->setObjectName(QStringLiteral("DeviceDetectSpeakerWidget_okBtn"));
        m_okButton->setIconSize(QSize(13, 13));
        m_okButton->setCursor(Qt::PointingHandCursor);
        connect(m_okButton, &QPushButton::clicked, this, &DeviceDetectSelectableWidget::slotOkBtnClicked);
    }
    return m_okButton;
}

QPushButton* DeviceDetectSelectableWidget::failButton()
{
    if (!m_failButton) {
        m_failButton = new QPushButton(QIcon(QStringLiteral(":/Image/Content/Dev/icon_detect_failed")), failButtonText());
        m_failButton->setObjectName(QStringLiteral("DeviceDetectSpeakerWidget_failBtn"));
        m_failButton->setIconSize(QSize(13, 13));
        m_failButton->setCursor(Qt::PointingHandCursor);
        connect(m_failButton, &QPushButton::clicked, this, &DeviceDetectSelectableWidget::slotFailedClicked);
    }
    return m_failButton;
}

void DeviceDetectSelectableWidget::clearButtonRow()
{
    // takeAt() returns null once the row is empty. Deleting a button's item frees only the
    // layout's wrapper; the button lives on and can be added again.
    while (QLayoutItem* item = m_buttonRow->takeAt(0))
        delete item;
}

void DeviceDetectSelectableWidget::showDetectSucceeded()
{
    // The test has started, but whether it worked is for the user to say, so no flag is set yet.
    showQuestion();
    // A widget taken out of a layout stays visible where it was, so it is hidden first.
    m_detectButton->hide();
    clearButtonRow();
    m_buttonRow->addStretch(1);
    m_buttonRow->addWidget(okButton());
    m_buttonRow->addSpacing(50);
    m_buttonRow->addWidget(failButton());
    m_buttonRow->addStretch(1);
    // Shown once the row has made them the tester's children.
    m_okButton->show();
    m_failButton->show();
}

void DeviceDetectSelectableWidget::resetDetectControls()
{
    // stopDetect() has cleared detecting by now, so this gives the start look.
    DeviceDetectBase::updateDetectButton();
    clearButtonRow();
    if (m_okButton)
        m_okButton->hide();
    if (m_failButton)
        m_failButton->hide();
    m_detectButton->show();
    m_buttonRow->addStretch(1);
    m_buttonRow->addWidget(m_detectButton);
    m_buttonRow->addStretch(1);
}

bool DeviceDetectSelectableWidget::needsDetection()
{
    // True while the bit is clear: before the first confirmed test and after a failed one.
    return !(GlobalConfig::GetInstance()->GetDeviceDetectedFlag() & m_kind.bit);
}

void DeviceDetectSelectableWidget::clearDetectedFlag() { clearBit(m_kind.bit); }

void DeviceDetectSelectableWidget::setDetectedFlag() { setBit(m_kind.bit); }

// The library calls of a device kind are held as member pointers, so the same code serves
// different kinds. A null zone frame gives an empty list.
int DeviceDetectSelectableWidget::deviceCount() { return zoneFrame() ? (zoneFrame()->*m_kind.count)() : 0; }

int DeviceDetectSelectableWidget::deviceName(int index, char* buffer)
{
    // Any value but 0 makes readDeviceName() return an empty name.
    return zoneFrame() ? (zoneFrame()->*m_kind.name)(index, buffer) : -1;
}

void DeviceDetectSelectableWidget::selectDevice(const char* utf8Name, int byteLength)
{
    if (zoneFrame())
        (zoneFrame()->*m_kind.select)(utf8Name, byteLength);
}

void DeviceDetectSelectableWidget::stopDeviceTest()
{
    if (zoneFrame())
        (zoneFrame()->*m_kind.stopTest)();
}

QString DeviceDetectSelectableWidget::savedDeviceName() { return (GlobalConfig::GetInstance()->*m_kind.saved)(); }

void DeviceDetectSelectableWidget::saveDeviceName(const QString& name)
{
    (GlobalConfig::GetInstance()->*m_kind.save)(name);
}

QString DeviceDetectSelectableWidget::okButtonText() { return text(m_kind.okText); }

QString DeviceDetectSelectableWidget::failButtonText() { return text(m_kind.failText); }

void DeviceDetectSelectableWidget::showQuestion() { m_stateWidget->showCustom(text(m_kind.question)); }

void DeviceDetectSelectableWidget::slotOkBtnClicked()
{
    stopDetect();
    // Named in full: this class's own version would ask the question again instead of recording
    // the pass.
    DeviceDetectBase::showDetectSucceeded();
}

void DeviceDetectSelectableWidget::slotFailedClicked()
{
    // The test is ended here, because showing a failure by itself leaves detecting set.
    stopDetect();
    showDetectFailed();
}

} // namespace VX
