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
// Command: "tile-geom <uid>", answered by "tilegeom <uid> tile:<x>,<y>,<w>,<h> canvas:...
// tabs:... tools:... bottom:... holder:... strip:..." with the rectangles of the member's tile,
// the canvas, its tab bar, tool bar and bottom bar, the member's placeholder in the strip and the
// strip, all in the class window's coordinates (0,0,0,0 for what does not exist).
//
// Command: "tile-probe <uid>" (the window raised first), answered by "tileprobe <uid> alpha:<a>
// differ:<n>/<total>": <a> the lowest opacity of the tile's own drawing and <n> how many of its
// <total> pixels the display shows otherwise (the fewest of a few looks at which the picture
// held still), inside the tile and its rounded corners aside; "tileprobe <uid> none" when the
// member has no tile on the canvas, "unsteady" when the picture never held still.
//
// Raised hands: line "hands <uid,uid,...>" (or "hands none") with the members whose rows the
// teacher's notice of raised hands shows, in its order. Commands: "hand-up" (the bottom bar's
// hand button of a student) and "hand-speak <uid>" (the row's "上台发言" button in the teacher's
// notice), answered by "failed <command>" when there is no such button to press.
//
// Member list: "list-stage <uid>" clicks the member's on/off-stage cell (上下台) in the class's
// member list, as the teacher does; "failed list-stage" when the list has no such clickable row.
// "stage-limit" is answered by "stagelimit <n>", the stage manager's seat limit for students.
// "member-state <uid>" is answered by "memberstate <uid> bits <state bits> visible <0|1> turn
// <group id>": the member as this client holds it, whether it shows the member on stage, and the
// group whose turn the rotating stage runs (0: none); "failed member-state" for no such member.
// "roster" is answered by "roster <uid,uid,...>", the rows of the member list.

#include <QString>
#include <QStringList>

class QWidget;

namespace VX {
class CanvasView;
}

namespace ClassClientTiles {

QString placementState(VX::CanvasView* canvas);
// False when the command does not apply now.
bool handleTileCommand(const QStringList& words, VX::CanvasView* canvas);
QString tileGeometry(uint uid, VX::CanvasView* canvas, QWidget* strip);
QString tileProbe(uint uid, VX::CanvasView* canvas);
QString handsState(VX::CanvasView* canvas);
// False when the command does not apply now.
bool handleHandCommand(const QStringList& words, VX::CanvasView* canvas);
// False when the command does not apply now.
bool handleListCommand(const QStringList& words, QWidget* window);

} // namespace ClassClientTiles
