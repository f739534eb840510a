#pragma once

namespace VX {

class PenEvent;

// Takes smart-pen input on a board.
class IBoardPenEventHandler {
public:
    virtual ~IBoardPenEventHandler() = default;
    virtual void handlePenEvent(PenEvent* event) = 0;
};

} // namespace VX
