/*
 * Builds the audio card's board object from the shared audio and video behaviour, an audio widget
 * and a drop shadow.
 */
#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediaobject.h"

#include "kevrin/classroomwindow/board/object/dynamic/media/boardaudiomediawidget.h"

namespace VX {

BoardAudioMediaObject::BoardAudioMediaObject(BoardLayer* layer)
    : BoardAVMediaObject(true, layer, new BoardAudioMediaWidget)
{
    // The colour is in ARGB order: alpha 2B is 43 of 255, about 17 percent black.
    setShadow(QColor(QStringLiteral("#2B000000")), QPointF(0, 3), 16);
}

} // namespace VX
