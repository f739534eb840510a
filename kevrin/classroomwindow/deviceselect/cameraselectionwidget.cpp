/*
 * Lists the cameras known to the room library in a combo box and passes the user's pick to the
 * library and the settings. The list is rebuilt on each show, and m_updating keeps the signals of
 * that rebuild from being taken for a pick.
 */
#include "kevrin/classroomwindow/deviceselect/cameraselectionwidget.h"

#include "kevrin/classroomwindow/deviceselect/deviceselectionbasewidget.h"
#include "kevrin/settings/globalconfig.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

namespace VX {

namespace {

QString text(const char* key) { return DeviceSelectionBaseWidget::text(key); }

} // namespace

CameraSelectionWidget::CameraSelectionWidget(QWidget* parent) : QFrame(parent)
{
    setFixedHeight(30);
    m_deviceList = new QComboBox(this);
    m_deviceList->setObjectName(QStringLiteral("DeviceSelectionWidget_combox"));
    m_deviceList->setFixedSize(140, 26);
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("CameraSelectionWidget_icon"));
    icon->setFixedSize(30, 30);
    auto* name = new QLabel(text("IDS_CAMERA"), this);
    name->setObjectName(QStringLiteral("DeviceSelectionWidget_14p_txt"));
    name->setAlignment(Qt::AlignVCenter);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(icon);
    row->addSpacing(10);
    row->addWidget(name);
    row->addStretch();
    row->addWidget(m_deviceList);
    connect(m_deviceList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) { onDeviceChanged(m_deviceList->itemText(index)); });
}

void CameraSelectionWidget::showEvent(QShowEvent*) { refreshDevices(); }

void CameraSelectionWidget::refreshDevices()
{
    // clear(), addItem() and setCurrentIndex() all emit currentIndexChanged; without this flag,
    // filling the list would select and save a camera nobody chose.
    m_updating = true;
    m_deviceList->clear();
    OrvixSdk::IZoneFrame* frame = DeviceSelectionBaseWidget::zoneFrame();
    const int count = frame ? frame->GetCameraCount() : 0;
    if (count <= 0) {
        m_deviceList->addItem(text("IDS_NO_DEVICE"));
    } else {
        // The library's own virtual camera is never offered.
        const QString hidden = text("IDS_MOLIXIU");
        for (int index = 0; index < count; ++index) {
            const QString name = DeviceSelectionBaseWidget::deviceName(frame, &OrvixSdk::IZoneFrame::GetCameraName, index);
            // Skipped names make list rows differ from the library's indexes, so a camera is
            // chosen by name, never by row.
            if (!name.isEmpty() && name != hidden)
                m_deviceList->addItem(name);
        }
        const QString saved = GlobalConfig::GetInstance()->GetCamera();
        const int savedIndex = saved.isEmpty() ? -1 : m_deviceList->findText(saved);
        // If the saved camera is not in the list, the first entry stays current and the saved name
        // is left alone.
        if (savedIndex >= 0)
            m_deviceList->setCurrentIndex(savedIndex);
    }
    m_updating = false;
}

void CameraSelectionWidget::onDeviceChanged(const QString& name)
{
    if (m_updating || name == text("IDS_NO_DEVICE"))
        return;
    if (OrvixSdk::IZoneFrame* frame = DeviceSelectionBaseWidget::zoneFrame()) {
        // The bytes need a named variable so that the pointer stays valid for the whole call.
        const QByteArray utf8 = name.toUtf8();
        frame->SelectCamera(utf8.constData(), utf8.size());
    }
    // Saved even with no room frame, so that the next refresh can mark it.
    GlobalConfig::GetInstance()->SetCamera(name);
}

} // namespace VX
