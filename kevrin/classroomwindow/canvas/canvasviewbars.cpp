// The canvas's bars: the main tool bar and the bottom bar, the local member's set-up when
// the room reports the join, the chat panel's place and the bottom bar's commands.

#include "kevrin/classroomwindow/canvas/canvasview.h"

#include "base/logfront.h"
#include "kevrin/model/user/classrole.h"
#include "kevrin/classroomwindow/canvas/chatview/publicchatview.h"
#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"
#include "kevrin/classroomwindow/canvas/main/mainbottombarview.h"
#include "kevrin/classroomwindow/canvas/main/maintabbarview.h"
#include "kevrin/classroomwindow/canvas/main/maintoolbarview.h"
#include "kevrin/classroomwindow/userlist/puserlistdialog.h"

namespace VX {

namespace {

// Left of the chat button by this much, so that the panel's edge meets the bar's.
constexpr int kChatPanelShift = 235;
constexpr int kHandupGap = 10;

} // namespace

void CanvasView::OnAddLocalUser(VX::UserInfo user_info)
{
    const uint identity = user_info.identity;
    const ClassRole& role = classRoleOf(identity);
    if (auto* list = qobject_cast<PUserListDialog*>(user_list_view_))
        list->setOperable(role.userListOperable);
    // A replay has no bars.
    if (!tool_bar_ || !bottom_bar_)
        return;
    tool_bar_->setupForLocalUser(role.teacherToolBar);
    auto* chat = qobject_cast<PublicChatView*>(chat_view_.data());
    if (chat)
        chat->setTeacherMode(role.chatTeacherMode);
    GadgetsManager* gadgets = GadgetsManager::getInstance();
    gadgets->setRole(role.gadgetRole);
    bottom_bar_->setHandUpVisibleFor(static_cast<int>(identity));
    gadgets->setCanvasView(this);
    if (!fullscreen_)
        updateTabBarVisibility(true);
    if (mode_ == ClassModeLive)
        bottom_bar_->show();
    // Members enter with the chat bit set when they may chat.
    if (chat)
        chat->setChatAllowed((user_info.state_bits & OrvixSdk::USER_STATE_CHAT) == 0);
    applyPermissions(user_info.state_bits, identity == OrvixSdk::IDENTITY_TEACHER);
    relayoutBars();
}

void CanvasView::OnUserChatStateChange(uint uid, bool set)
{
    auto* chat = qobject_cast<PublicChatView*>(chat_view_.data());
    OrvixSdk::UserInfo local;
    if (!chat || !zone_frame_ || zone_frame_->GetLocalUserInfo(&local) != OrvixSdk::RESULT_OK || local.uid != uid)
        return;
    // The bit set means the member may chat.
    chat->setChatAllowed(!set);
}

void CanvasView::onBottombarButtonClicked(int id)
{
    if (id == MainBottombarView::HandUpButton) {
        ZoneFrameWrapper::getInstance()->SendHandup();
        return;
    }
    if (id == MainBottombarView::ChatButton) {
        if (!chat_view_)
            return;
        if (chat_view_->isVisible()) {
            chat_view_->hide();
            return;
        }
        placeChatPanel();
        if (auto* chat = qobject_cast<PublicChatView*>(chat_view_.data()))
            chat->showPanel();
        else
            chat_view_->show();
        chat_view_->setFocus(Qt::OtherFocusReason);
        return;
    }
    VXLOG_INFO(QStringLiteral("user_list_view_=%1").arg(reinterpret_cast<quintptr>(user_list_view_), 0, 16));
    if (user_list_view_)
        user_list_view_->setVisible(!user_list_view_->isVisible());
}

void CanvasView::placeChatPanel()
{
    if (!bottom_bar_ || !chat_view_)
        return;
    const QPoint chat = bottom_bar_->buttonPos(MainBottombarView::ChatButton, chat_view_->parentWidget());
    chat_view_->move(chat.x() - kChatPanelShift, chat.y() - chat_view_->height());
}

void CanvasView::relayoutBars()
{
    if (tool_bar_) {
        tool_bar_->setVertical(true);
        if (QWidget* frame = tool_bar_->parentWidget())
            tool_bar_->move(frame->width() - tool_bar_->width(), (frame->height() - tool_bar_->height()) / 2);
        tool_bar_->applyCollapsedOffset(true);
    }
    if (handup_view_) {
        const int top = tab_bar_ ? tab_bar_->geometry().bottom() + 1 : 0;
        handup_view_->move((width() - handup_view_->width()) / 2, top + kHandupGap);
    }
    if (bottom_bar_) {
        bottom_bar_->resize(bottom_bar_->sizeHint());
        if (QWidget* frame = bottom_bar_->parentWidget())
            bottom_bar_->move(frame->width() - bottom_bar_->width(), frame->height() - bottom_bar_->height());
    }
}

} // namespace VX
