/*
 * Wraps the tabbed user-list widget in a fixed-size dialog with a close button, and passes the
 * clear and operable calls on to it.
 */
#include "kevrin/classroomwindow/userlist/puserlistdialog.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/userlist/puserlistwidget.h"

#include <QFrame>
#include <QHBoxLayout>

PUserListDialog::PUserListDialog(QWidget* parent) : VX::ShadowDlg(parent)
{
    // Created without a parent; setting the layout on the content frame gives it one, and the
    // frame then owns it.
    m_userListWidget = new PUserListWidget();
    auto* layout = new QHBoxLayout();
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_userListWidget);
    contentFrame()->setLayout(layout);
    setObjectName(QStringLiteral("UserListView"));
    setFixedSize(732, 430);
    addTitleButtons(CloseButton);
}

PUserListDialog::~PUserListDialog() = default;

// In a parent of 1280 by 800 the 732 by 430 dialog gets x = 274 and y = 185 - 40 = 145, which
// mapToGlobal turns into the screen position. Without a parent it stays put.
void PUserListDialog::CenterToParent()
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    const QSize size = parent->size();
    const int x = (size.width() - width()) / 2;
    const int y = (size.height() - height()) / 2 - 40;
    const QPoint point(x, y);
    const QPoint gPoint = parent->mapToGlobal(point);
    VXLOG_INFO(QStringLiteral("size=%1,this->size()=%2").arg(VX::logValueToString(size), VX::logValueToString(this->size())));
    VXLOG_INFO(QStringLiteral("point=%1,gPoint=%2").arg(VX::logValueToString(point), VX::logValueToString(gPoint)));
    move(gPoint);
}

void PUserListDialog::clearRoomUsers()
{
    m_userListWidget->clearRoomUsers();
}

void PUserListDialog::setOperable(bool operable)
{
    m_userListWidget->setOperable(operable);
}
