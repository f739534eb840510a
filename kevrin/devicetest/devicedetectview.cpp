/*
 * Lays out the three device testers in a row and acts on them as a group. Refresh, start and stop
 * are passed to each tester in turn, and their detected-flag signals are joined into this view's
 * own signal. The camera tester's beauty switch is also answered here, with a toast over the whole
 * page. Destroying the view stops the tests first.
 */
#include "kevrin/devicetest/devicedetectview.h"

#include "base/widgets/toastwidget.h"
#include "kevrin/devicetest/devicedetectcamerawidget.h"
#include "kevrin/devicetest/devicedetectmicwidget.h"
#include "kevrin/devicetest/devicedetectspeakerwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace VX {

DeviceDetectView::DeviceDetectView(QWidget* parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("DeviceDetectView"));
    // Created without a parent; adding the row to the column below makes the testers children of
    // this view, which then deletes them.
    m_micWidget = new DeviceDetectMicWidget;
    m_speakerWidget = new DeviceDetectSpeakerWidget;
    m_cameraWidget = new DeviceDetectCameraWidget;
    for (QWidget* tester : {static_cast<QWidget*>(m_micWidget), static_cast<QWidget*>(m_speakerWidget),
                            static_cast<QWidget*>(m_cameraWidget)})
        tester->setFixedSize(270, 568);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(0);
    row->addWidget(m_micWidget, 0, Qt::AlignTop);
    row->addSpacing(20);
    row->addWidget(m_speakerWidget, 0, Qt::AlignTop);
    row->addSpacing(20);
    row->addWidget(m_cameraWidget, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 45, 0, 0);
    column->addLayout(row);

    // The title is in no layout. It covers y 10 to 38, which fits above the column's top margin of
    // 45.
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("DeviceDetectTitle"));
    title->setFixedSize(112, 28);
    title->move(20, 10);

    // The first refresh comes before the connects, so a flag change it causes is not passed on.
    m_micWidget->refreshDevices(0);
    m_speakerWidget->refreshDevices(0);
    m_cameraWidget->refreshDevices(0);
    connect(m_micWidget, &DeviceDetectBase::detectedFlagChanged, this, &DeviceDetectView::deviceDetectedFlagChanged);
    connect(m_speakerWidget, &DeviceDetectBase::detectedFlagChanged, this, &DeviceDetectView::deviceDetectedFlagChanged);
    connect(m_cameraWidget, &DeviceDetectBase::detectedFlagChanged, this, &DeviceDetectView::deviceDetectedFlagChanged);
    connect(m_cameraWidget, &DeviceDetectCameraWidget::beautyOpenStateChanged, this,
            &DeviceDetectView::onBeautyOpenStateChanged);
}

DeviceDetectView::~DeviceDetectView()
{
    // The testers still exist here, because QWidget's destructor deletes the children only after
    // this body has run.
    m_micWidget->stopDetect();
    m_speakerWidget->stopDetect();
    m_cameraWidget->stopDetect();
}

void DeviceDetectView::refreshAll()
{
    m_micWidget->refreshDevices(0);
    m_speakerWidget->refreshDevices(0);
    m_cameraWidget->refreshDevices(0);
}

void DeviceDetectView::stopAll()
{
    m_micWidget->stopDetect();
    m_speakerWidget->stopDetect();
    m_cameraWidget->stopDetect();
}

void DeviceDetectView::startAll()
{
    m_micWidget->startDetect();
    m_speakerWidget->startDetect();
    m_cameraWidget->startDetect();
}

void DeviceDetectView::onBeautyOpenStateChanged(bool bopned)
{
    ToastWidget::showToast(this, DeviceDetectBase::text(bopned ? "IDS_BEAUTY_FACE_OPENED" : "IDS_BEAUTY_FACE_CLOSED"),
                           3000);
}

} // namespace VX
