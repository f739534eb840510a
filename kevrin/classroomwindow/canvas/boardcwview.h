#pragma once

#include "kevrin/classroomwindow/canvas/base/coursewarebasewidget.h"

namespace VX {

class PlainBoardView;

// The whiteboard tab: a plain board of stacked pages with no document under it. The tab
// shares its vertical scroll position with the room, in logical canvas units; what is drawn
// on the board travels as board events.
class BoardCWView : public CoursewareBaseWidget {
    Q_OBJECT
public:
    BoardCWView(ClassMode mode, const CoursewareInfo& info, QWidget* parent);

    // A board-tab state record scrolls the board there.
    void HandleSyncCmd(const std::shared_ptr<BaseCmd>& cmd) override;
    void applyStateZOrder(const std::shared_ptr<BaseCmd>& cmd) override;
    // Writes the scroll position and the depth under the courseware id.
    void Sync() override;

    PlainBoardView* plainBoard() const;

public slots:
    void onMainBoardPositionChanged(int position);

private:
    // While a received position is applied, the scrolling it causes is not written back.
    bool m_applying = false;
};

} // namespace VX
