// The class window's device pop-up: made hidden with the window, shown under the title
// bar's device button.
#include "kevrin/classroomwindow/classroomwindow.h"

#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/classroomwindow/deviceselect/deviceseletionwidget.h"

namespace VX {

void ClassroomWindow::initDevicePopup()
{
    m_deviceWidget = new DeviceSeletionWidget(this);
    m_deviceWidget->hide();
}

void ClassroomWindow::OnDevSelectClicked(QPoint pos, QSize size)
{
    if (!m_deviceWidget)
        return;
    // The title bar reports the button's place in its own coordinates.
    const QPoint global = m_titleBar ? m_titleBar->mapToGlobal(pos) : mapToGlobal(pos);
    m_deviceWidget->move(global.x() + size.width() / 2 - m_deviceWidget->width() / 2,
                         global.y() + size.height() + 7);
    m_deviceWidget->show();
}

} // namespace VX
