/*
 * Runs the camera test: it opens the chosen camera through the room library, registers the widget
 * as a local video filter and passes each incoming frame to the preview. A test counts as failed
 * when no frame has arrived by the time the watch timer fires. Frames come in on the library's
 * video thread while everything else belongs to the GUI thread, so the two sides share just the
 * atomic m_pictureSeen and the preview. One row of the layout holds either the placeholder or the
 * preview, and the mirror button floats over the preview outside the layout.
 */
#include "kevrin/devicetest/devicedetectcamerawidget.h"

#include "base/widgets/video/videodisplaygdiwidget.h"
#include "kevrin/settings/globalconfig.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace VX {

namespace {
// A camera's first open loads the media engine and starts the device: seconds on a slow machine.
constexpr int kFirstPictureMs = 8000;
} // namespace

DeviceDetectCameraWidget::DeviceDetectCameraWidget()
{
    setObjectName(QStringLiteral("CameraDetectView"));
    m_preview = new VideoDisplayGDIWidget(this);
    m_preview->setFixedSize(160, 120);
    m_preview->setBackgroundColor(QColor(0xD8, 0xD8, 0xD8));
    m_preview->hide();
    // Single shot, so one start gives at most one verdict: startDeviceTest arms it for 8000 ms and
    // stopDetect disarms it.
    m_pictureWatch = new QTimer(this);
    m_pictureWatch->setSingleShot(true);
    m_pictureWatch->setInterval(kFirstPictureMs);
    connect(m_pictureWatch, &QTimer::timeout, this, &DeviceDetectCameraWidget::onNoPicture);
    m_placeholder = new QLabel(this);
    m_placeholder->setObjectName(QStringLiteral("DeviceDetectCameraWidget_noneDev"));
    m_placeholder->setFixedSize(160, 120);
    m_beautyButton = new QPushButton(text("IDS_BEAUTY_FACE"), this);
    m_beautyButton->setObjectName(QStringLiteral("DeviceDetectCameraWidget_openBeautyBtn"));
    m_beautyButton->setFixedSize(64, 24);
    m_beautyButton->setCheckable(true);
    // Restoring the saved state here does not reach setBeautyEnabled, since that slot listens to
    // clicked, which setChecked does not emit.
    m_beautyButton->setChecked(GlobalConfig::GetInstance()->GetFaceBeautyEnabled());
    m_beautyButton->setCursor(Qt::PointingHandCursor);
    updateBeautyToolTip();

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("CameraDetectViewCameraIcon"));
    icon->setFixedSize(51, 51);
    auto* caption = new QLabel(text("IDS_CAMERA"), this);
    caption->setObjectName(QStringLiteral("DeviceDetectViewIconLabel"));
    // The row starts with the placeholder alone. The preview is a hidden child without a layout
    // place until swapIntoRow puts it in, and both are 160 by 120, so a swap does not move the
    // rest of the column.
    m_previewRow = new QHBoxLayout;
    m_previewRow->addStretch(1);
    m_previewRow->addWidget(m_placeholder);
    m_previewRow->addStretch(1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addStretch();
    buttonRow->addWidget(m_detectButton);
    buttonRow->addStretch();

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
    column->addSpacing(30);
    column->addLayout(m_previewRow);
    column->addSpacing(15);
    column->addWidget(m_beautyButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    column->addWidget(m_stateWidget, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addLayout(buttonRow);
    column->addSpacing(70);

    // These virtual calls wait for the end of this constructor: from the base constructor they
    // would not reach this class's overrides, and connectSignals needs m_beautyButton to exist.
    updateDetectButton();
    connectSignals();
}

DeviceDetectCameraWidget::~DeviceDetectCameraWidget()
{
    // After this no frame reaches the tester.
    OrvixSdk::IZoneFrame* frame = m_filterFrame ? m_filterFrame : zoneFrame();
    if (frame)
        frame->RemoveLocalVideoFilter(this);
}

void DeviceDetectCameraWidget::on_local_video(unsigned char stream, const OrvixSdk::VideoFrame* frame)
{
    Q_UNUSED(stream)
    if (!frame)
        return;
    // Written on the video thread and read by onNoPicture on the GUI thread, hence atomic. A null
    // frame has already returned and does not count as a picture.
    m_pictureSeen = true;
    const uint8_t* const planes[3] = {frame->y_plane, frame->u_plane, frame->v_plane};
    const int strides[3] = {frame->y_stride, frame->u_stride, frame->v_stride};
    // The preview refuses malformed frames itself.
    m_preview->setFrame(planes, strides, frame->width, frame->height);
}

void DeviceDetectCameraWidget::onNoPicture()
{
    if (!detecting || m_pictureSeen)
        return;
    // Stopping comes first, so the filter is removed, detecting is false and the placeholder is
    // back before the failure is shown.
    stopDetect();
    showDetectFailed();
}

void DeviceDetectCameraWidget::swapIntoRow(QWidget* out, QWidget* in)
{
    // replaceWidget hands back the layout item of the outgoing widget, and the caller owns it;
    // deleting it leaves the widget itself alive for the next swap. When out is not in the row,
    // only the visibility is set, so repeating a swap changes nothing.
    if (m_previewRow->indexOf(out) >= 0) {
        delete m_previewRow->replaceWidget(out, in);
    }
    out->hide();
    in->show();
}

void DeviceDetectCameraWidget::showPreview()
{
    swapIntoRow(m_placeholder, m_preview);
    // The button is made on first use and has to exist before the stacking calls, which keep it
    // above the picture.
    createMirrorButton();
    m_preview->stackUnder(m_mirrorButton);
    m_mirrorButton->show();
    m_mirrorButton->raise();
    placeMirrorButton();
}

void DeviceDetectCameraWidget::showPlaceholder()
{
    swapIntoRow(m_preview, m_placeholder);
    if (m_mirrorButton)
        m_mirrorButton->hide();
}

void DeviceDetectCameraWidget::createMirrorButton()
{
    if (m_mirrorButton)
        return;
    m_mirrorButton = new QPushButton(this);
    m_mirrorButton->setObjectName(QStringLiteral("DeviceDetectCameraFaceMirrorBtn"));
    m_mirrorButton->setFixedSize(18, 18);
    m_mirrorButton->setToolTip(text("IDS_FACE_MIRROR"));
    m_mirrorButton->setCursor(Qt::PointingHandCursor);
    connect(m_mirrorButton, &QPushButton::clicked, this, &DeviceDetectCameraWidget::setFaceMirror);
}

void DeviceDetectCameraWidget::placeMirrorButton()
{
    if (!m_mirrorButton)
        return;
    const QRect area = m_preview->geometry();
    // Puts the button in the preview's bottom right corner; both are children of this widget and
    // share its coordinates. With the preview at (100, 200) and an 18 by 18 button, it goes to x =
    // 100 + 160 - 18 = 242 and y = 200 + 120 - 18 = 302.
    m_mirrorButton->move(area.x() + area.width() - m_mirrorButton->width(),
                         area.y() + area.height() - m_mirrorButton->height());
}

void DeviceDetectCameraWidget::resizeEvent(QResizeEvent* event)
{
    // Settles any pending layout first, because placeMirrorButton reads the preview's geometry and
    // would otherwise place the button by an old one.
    if (layout())
        layout()->activate();
    placeMirrorButton();
    DeviceDetectBase::resizeEvent(event);
}

void DeviceDetectCameraWidget::stopDetect()
{
    // Disarmed even when no test runs, so a late timeout cannot fail a test that has ended.
    m_pictureWatch->stop();
    if (detecting) {
        if (OrvixSdk::IZoneFrame* frame = m_filterFrame ? m_filterFrame : zoneFrame()) {
            // The filter leaves the library it was added to, before the camera stops and the
            // preview is cleared; a frame arriving after clearFrame would leave a stale picture
            // behind.
            frame->RemoveLocalVideoFilter(this);
            frame->StopCameraTest();
        }
        m_filterFrame = nullptr;
        m_preview->clearFrame();
        detecting = false;
    }
    updateDetectButton();
    showPlaceholder();
}

void DeviceDetectCameraWidget::setCurrentDevice()
{
    const QString saved = savedDeviceName();
    // An empty saved name or one that is no longer listed gives -1, and then both the combo and
    // the library keep their present device.
    const int index = saved.isEmpty() ? -1 : m_deviceCombo->findText(saved, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return;
    m_deviceCombo->setCurrentIndex(index);
    const QByteArray utf8 = saved.toUtf8();
    // The length is in bytes, not characters, so a name with accented letters counts longer than
    // its QString. The local array keeps the pointer valid during the call.
    selectDevice(utf8.constData(), utf8.size());
}

void DeviceDetectCameraWidget::updateBeautyToolTip()
{
    m_beautyButton->setToolTip(text(m_beautyButton->isChecked() ? "IDS_BEAUTY_FACE_OPENED" : "IDS_BEAUTY_FACE_CLOSED"));
}

void DeviceDetectCameraWidget::setBeautyEnabled()
{
    // The checkable button has already toggled when clicked arrives, so this is the new state. It
    // is saved and announced even without a library to apply it to.
    const bool on = m_beautyButton->isChecked();
    updateBeautyToolTip();
    GlobalConfig::GetInstance()->SetFaceBeautyEnabled(on);
    if (zoneFrame())
        zoneFrame()->SetBeautyEnabled(on);
    emit beautyOpenStateChanged(on);
}

void DeviceDetectCameraWidget::setFaceMirror()
{
    GlobalConfig* config = GlobalConfig::GetInstance();
    // The mirror button is not checkable, so the saved setting is the state to flip: false becomes
    // true, goes to the library if there is one, and is stored.
    const bool mirrored = !config->GetFaceMirror();
    if (zoneFrame())
        zoneFrame()->SetFaceMirror(mirrored);
    config->SetFaceMirror(mirrored);
}

bool DeviceDetectCameraWidget::needsDetection()
{
    // Tests the camera's bit alone: a flag of 3 (microphone and speaker) gives 3 & 4 = 0 and still
    // needs detection, while 5 gives 4 and does not.
    return !(GlobalConfig::GetInstance()->GetDeviceDetectedFlag() & CameraBit);
}

void DeviceDetectCameraWidget::hideDetectState()
{
    DeviceDetectBase::hideDetectState();
    if (m_deviceCombo->count() > 0) {
        // isHidden tells whether the placeholder itself was hidden, not whether the page is on
        // screen, so the choice also holds on a page not yet shown.
        if (!m_placeholder->isHidden())
            showPreview();
    } else {
        showPlaceholder();
    }
}

bool DeviceDetectCameraWidget::startDeviceTest()
{
    OrvixSdk::IZoneFrame* frame = zoneFrame();
    if (frame->StartCameraTest() != 0)
        return false;
    // Reset before the filter is added: the first frame may arrive at once on the other thread,
    // and a later reset could wipe it out and fail a working camera.
    m_pictureSeen = false;
    frame->AddLocalVideoFilter(this);
    m_filterFrame = frame;
    m_pictureWatch->start();
    return true;
}

void DeviceDetectCameraWidget::clearDetectedFlag() { clearBit(CameraBit); }

void DeviceDetectCameraWidget::setDetectedFlag() { setBit(CameraBit); }

void DeviceDetectCameraWidget::connectSignals()
{
    DeviceDetectBase::connectSignals();
    connect(m_beautyButton, &QPushButton::clicked, this, &DeviceDetectCameraWidget::setBeautyEnabled);
}

bool DeviceDetectCameraWidget::acceptDevice(const QString& name) { return name != text("IDS_MOLIXIU"); }

// Without the library the count is 0, so there is no index to ask a name for; deviceName answers
// -1 in that case.
int DeviceDetectCameraWidget::deviceCount() { return zoneFrame() ? zoneFrame()->GetCameraCount() : 0; }

int DeviceDetectCameraWidget::deviceName(int index, char* buffer)
{
    return zoneFrame() ? zoneFrame()->GetCameraName(index, buffer) : -1;
}

void DeviceDetectCameraWidget::selectDevice(const char* utf8Name, int byteLength)
{
    if (zoneFrame())
        zoneFrame()->SelectCamera(utf8Name, byteLength);
}

// Empty because stopDetect, which does not call the base version, stops the camera itself.
void DeviceDetectCameraWidget::stopDeviceTest() {}

QString DeviceDetectCameraWidget::savedDeviceName() { return GlobalConfig::GetInstance()->GetCamera(); }

void DeviceDetectCameraWidget::saveDeviceName(const QString& name) { GlobalConfig::GetInstance()->SetCamera(name); }

} // namespace VX
