#pragma once

// Replays in the class client program. With --replay the program launches the course's
// replay through the classroom launcher instead of entering its class.
//
// Line (as "replay <state>" when it changes): "panel <none|download|fail> mask <none|<status>>
// player <state|-1> at <second> seeking <0|1> finished <0|1> tabs <id:type,...> ink <strokes>",
// the ink being the strokes of the main board. With --tabs, in a class: "ink <strokes>" (the main
// board's strokes) and "front <courseware id>" as they change.
//
// Commands: "write" (a pen stroke on the front board, as the pen engines post it), "forge-ink
// <count>" (a stroke of that many segments on the main board sent to the room library straight,
// as a forged client would, whatever the member may do), "replay-seek
// <second>" (the mask's slider; answered by "sought mask <state> seeking <0|1>", what the window
// made of it at once), "replay-pause", "replay-play" (the mask's buttons),
// "replay-close" (the window closed; answered by "replay closed"), "replay-again" (the
// launcher asked again). "replay launched" each time the launcher took the course.

#include <QString>
#include <QStringList>

#include <functional>

namespace VX {
class CanvasView;
class ClassroomLauncher;
} // namespace VX

namespace ClassClientReplay {

// Fetches the course's record and launches its replay; `fail` gets why it could not.
void launch(VX::ClassroomLauncher* launcher, const QString& courseId, std::function<void(QString)> fail);
QString replayState();
// Strokes standing on the canvas's main board; -1 without one.
int mainBoardInk(VX::CanvasView* canvas);
// False when the command does not apply now.
bool handleReplayCommand(const QStringList& words, VX::CanvasView* canvas);

} // namespace ClassClientReplay
