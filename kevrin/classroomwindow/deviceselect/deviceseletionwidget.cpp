/*
 * Builds a fixed-size frameless pop-up from two stacked frames: a thin strip holding a centred
 * arrow, and a body with the microphone, speaker and camera rows. All the work happens in the
 * constructor. No pointer to a row is kept; the Qt parent chain from row to body to pop-up deletes
 * them, and each row looks after its own devices.
 */
#include "kevrin/classroomwindow/deviceselect/deviceseletionwidget.h"

#include "kevrin/classroomwindow/deviceselect/cameraselectionwidget.h"
#include "kevrin/classroomwindow/deviceselect/micselectionwidget.h"
#include "kevrin/classroomwindow/deviceselect/speakerselectionwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace VX {

DeviceSeletionWidget::DeviceSeletionWidget(QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("DeviceSelectionWidget"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The strip takes 10 of the 345 pixels, leaving 335 for the body. The body's side margins of
    // 25 leave 290 - 50 = 240 for each row.
    setFixedSize(290, 345);

    auto* top = new QFrame(this);
    top->setObjectName(QStringLiteral("DeviceSelectionWidget_top"));
    top->setFixedSize(290, 10);
    auto* arrow = new QLabel(top);
    arrow->setObjectName(QStringLiteral("DeviceSelectionWidget_arrow"));
    arrow->setFixedSize(20, 10);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(0, 0, 0, 0);
    topRow->setSpacing(0);
    // Equal stretches on both sides keep the arrow centred.
    topRow->addStretch();
    topRow->addWidget(arrow);
    topRow->addStretch();

    auto* body = new QFrame(this);
    body->setObjectName(QStringLiteral("DeviceSelectionWidget_body"));
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(25, 0, 25, 0);
    rows->setSpacing(0);
    rows->addSpacing(30);
    rows->addWidget(new MicSelectionWidget(body));
    rows->addSpacing(30);
    rows->addWidget(new SpeakerSelectionWidget(body));
    rows->addSpacing(30);
    rows->addWidget(new CameraSelectionWidget(body));
    rows->addStretch();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(top);
    column->addWidget(body);
}

} // namespace VX
