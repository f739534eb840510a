#pragma once

// The video tiles on the canvas in the class client program: what it prints of where they lie
// and the command that drags one.
//
// Line (as "place <state>" when it changes): "none", or for every tile on the canvas in uid
// order "<uid>:<x>,<y>,<width>" joined by blanks: the tile's place in logical canvas units and
// its width in the tiles' reference units, as the placement record carries them.
//
// Command: "canvas-drag <uid> <dx> <dy>" drags the member's tile on the canvas with the mouse
// by that many pixels (answered by "failed canvas-drag" when no such tile lies there).

#include <QString>
#include <QStringList>

namespace VX {
class CanvasView;
}

namespace ClassClientTiles {

QString placementState(VX::CanvasView* canvas);
// False when the command does not apply now.
bool handleTileCommand(const QStringList& words, VX::CanvasView* canvas);

} // namespace ClassClientTiles
