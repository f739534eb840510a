#pragma once

#include "kevrin/classroomwindow/board/object/dynamic/media/boardmediaobject.h"

namespace VX {

// An audio card on the board; it pauses its creator's playback while out of view.
class BoardAudioMediaObject : public BoardAVMediaObject {
    Q_OBJECT
public:
    explicit BoardAudioMediaObject(BoardLayer* layer);
};

} // namespace VX
