#pragma once

// Screen sharing in the class client program.
//
// Line (as "share <state>" when it changes): "picker <none|selecting|sharing> region <x,y,w,h>
// view <none|<frame width>x<frame height>>"; the region only while a picker is open.
//
// Commands: "share-request" (the tool bar's screen-share tool), "share-region <x> <y> <w> <h>"
// (the picker's region dragged there), "share-start" and "share-stop" (the picker's start and
// cancel buttons), "share-grab <file>" (a PNG of the share view; answered by "grabbed <file>").

#include <QString>
#include <QStringList>

namespace VX {
class CanvasView;
}

namespace ClassClientScreenShare {

QString shareState(VX::CanvasView* canvas);
// False when the command does not apply now.
bool handleShareCommand(const QStringList& words, VX::CanvasView* canvas);

} // namespace ClassClientScreenShare
