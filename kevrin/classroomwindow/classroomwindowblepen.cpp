// The pen list under the title bar's pen button: the window fills it from the USB pen
// engine, searches again on request and connects the pen of a clicked row.

#include "kevrin/classroomwindow/classroomwindow.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/board/ble/blepenview.h"
#include "kevrin/classroomwindow/classroomwndtitlebar.h"
#include "kevrin/pen/robotpen.h"

#include <QTimer>

#include <string>
#include <vector>

namespace VX {

namespace {
// Space between the pen button and the list below it.
constexpr int kBlePenListGap = 7;
} // namespace

void ClassroomWindow::OnBlePenClicked(QPoint pos, QSize size)
{
    // A replay has no pen engine (and shows no pen button).
    if (!m_robotPen)
        return;
    if (!m_blePenView) {
        m_blePenView = new BlePenView(this);
        // A click on the pen button while the list is up only closes it.
        m_blePenView->setAttribute(Qt::WA_NoMouseReplay);
        connect(m_blePenView, &BlePenView::signal_searchClick, this, &ClassroomWindow::onBlePenSearchClicked);
        // Queued: the answer rebuilds the rows, the clicked one included.
        connect(m_blePenView, &BlePenView::signal_itemClick, this, &ClassroomWindow::onBlePenItemClicked,
                Qt::QueuedConnection);
        m_blePenView->setItems(m_blePens);
    }
    if (m_blePenView->isVisible()) {
        m_blePenView->hide();
        return;
    }
    // The title bar reports the button's place in its own coordinates.
    const QPoint global = m_titleBar ? m_titleBar->mapToGlobal(pos) : mapToGlobal(pos);
    m_blePenView->move(global.x() + size.width() / 2 - m_blePenView->width() / 2,
                       global.y() + size.height() + kBlePenListGap);
    m_blePenView->show();
}

void ClassroomWindow::onBlePenSearchClicked()
{
    m_blePens.clear();
    if (m_blePenView) {
        m_blePenView->clearItems();
        m_blePenView->setSearching(true);
    }
    // The searching state is drawn before the engine is asked.
    QTimer::singleShot(0, this, &ClassroomWindow::searchBlePens);
}

void ClassroomWindow::searchBlePens()
{
    std::vector<std::string> names;
    if (m_robotPen) {
        m_robotPen->deviceNames(names);
        m_robotPen->stopSearch();
    }
    VXLOG_INFO("pens found", int(names.size()));
    for (const std::string& name : names)
        slotOnRobotPenFound(QString::fromStdString(name));
    // The pen connected before the search keeps its mark.
    if (m_blePenState == BlePenInfo::Connected)
        setBlePenState(BlePenInfo::Connected);
    if (m_blePenView)
        m_blePenView->setSearching(false);
}

void ClassroomWindow::onBlePenItemClicked(int index)
{
    if (!m_robotPen || index < 0 || index >= m_blePens.size())
        return;
    for (int i = 0; i < m_blePens.size(); ++i)
        m_blePens[i].state = i == index ? BlePenInfo::Connecting : BlePenInfo::NotConnected;
    if (m_blePenView)
        m_blePenView->setItems(m_blePens);
    const bool wasConnected = m_blePenState == BlePenInfo::Connected;
    m_blePenIndex = index;
    m_blePenState = BlePenInfo::Connecting;
    if (wasConnected)
        m_robotPen->disconnectDevice();
    // A refusal without a notice (the pen is gone, its model unknown, its pad unsized or the
    // device did not open) ends like a failed connection.
    if (!m_robotPen->connectDevice(index))
        slotOnRobotPenConnectFailed();
}

void ClassroomWindow::setBlePenState(int state)
{
    m_blePenState = state;
    if (m_blePenIndex < 0 || m_blePenIndex >= m_blePens.size())
        return;
    m_blePens[m_blePenIndex].state = state;
    if (m_blePenView)
        m_blePenView->updateItem(m_blePenIndex, m_blePens.at(m_blePenIndex));
}

} // namespace VX
