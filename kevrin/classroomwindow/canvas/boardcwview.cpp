/*
 * Ties a plain board to the room's shared state. A local scroll is written under the courseware's
 * key in logical units, and a received record is turned back into pixels of this window, so
 * members with different window sizes see the same place. m_applying keeps the two directions
 * apart.
 */
#include "kevrin/classroomwindow/canvas/boardcwview.h"

#include "kevrin/classroomwindow/board/core/view/plainboardview.h"
#include "kevrin/common/canvas/canvasunit.h"
#include "kevrin/room/kvkeyplan.h"
#include "kevrin/room/zoneframewrapper.h"

namespace VX {

BoardCWView::BoardCWView(ClassMode mode, const CoursewareInfo& info, QWidget* parent)
    : CoursewareBaseWidget(mode, info, parent)
{
    auto* board = new PlainBoardView(this);
    setBoardView(board);
    board->setBoardId(static_cast<quint16>(info.id));
    setContentWidget(board);
    connect(board, &PlainBoardView::boardPositionChanged, this, &BoardCWView::onMainBoardPositionChanged);
}

PlainBoardView* BoardCWView::plainBoard() const { return qobject_cast<PlainBoardView*>(boardView()); }

void BoardCWView::HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd)
{
    // Covers the position signals raised inside setScrollPosition; it is lifted before the base
    // class handles the same command.
    m_applying = true;
    const auto* state = dynamic_cast<const MainViewSyncCommand*>(cmd.get());
    if (state && plainBoard())
        plainBoard()->setScrollPosition(logicalToPixelY(state->pos));
    m_applying = false;
    CoursewareBaseWidget::HandleSyncCmd(cmd);
}

void BoardCWView::applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd)
{
    HandleSyncCmd(cmd);
    CoursewareBaseWidget::applyStateZOrder(cmd);
}

void BoardCWView::Sync()
{
    MainViewSyncCommand state;
    state.to_uid = 0;
    state.cw_id = coursewareId();
    state.cw_zorder = zOrder();
    state.pos = plainBoard() ? pixelToLogicalY(plainBoard()->scrollPosition()) : 0;
    ZoneFrameWrapper::getInstance()->KVSet(KVKeyPlan::coursewareStateKey(coursewareId()), &state);
}

void BoardCWView::onMainBoardPositionChanged(int position)
{
    Q_UNUSED(position);
    // A member without operating rights can scroll for himself, but the room's position stays as
    // it is.
    if (!m_applying && coursewareInfo().operable)
        Sync();
}

} // namespace VX
