#pragma once

#include "kevrin/classroomwindow/board/core/layer/layerboardview.h"

namespace VX {

// A layer board of its own kind, so that boards built on it (the answer sheet) are told
// apart by their class.
class MultiplePageBoardView : public LayerBoardView {
    Q_OBJECT
public:
    using LayerBoardView::LayerBoardView;
};

} // namespace VX
