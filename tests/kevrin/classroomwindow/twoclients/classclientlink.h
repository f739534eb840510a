#pragma once

// What the class client program shows of a class across a lost room link: the members' rights,
// the chat list, the main board, the toasts and the chosen board tool.
//
// Lines (each when it changes): "rights <uid>:<state bits>,..." (every member this client
// knows, ascending), "chats <rows> <digest>" (the rows the chat list shows, notices left out:
// sender and text, in order), "chatunsent <text>|<text>..." (or "none": the own rows marked
// not sent, each followed by " (no notice)" unless the failure notice stands right below it), "boardsum <strokes> <digest>" (the main board's content: each
// stroke's creator, style and number of points, each object whole),
// "boardtool <mode>" (the board tool in use); "toast <text>" for each toast the class window
// shows.
//
// Commands: "chat <text>" (typed and sent in the chat panel), "grant <uid> <stage|pen|auth|mic>
// <0|1>" (the teacher's control of a member's right), "board-tool <id>" (a tool of the tool bar
// clicked: 0 click, 2 pen, 5 eraser).

#include <QString>
#include <QStringList>

namespace VX {
class CanvasView;
class ClassroomWindow;
} // namespace VX

namespace ClassClientLink {

QString rightsState();
QString chatState(VX::CanvasView* canvas);
QString unsentChats(VX::CanvasView* canvas);
QString boardState(VX::CanvasView* canvas);
int boardTool();
// Toasts of the window that came up since the last call.
QStringList newToasts(VX::ClassroomWindow* window);
// False when the command does not apply now.
bool handleLinkCommand(const QStringList& words, VX::ClassroomWindow* window);

} // namespace ClassClientLink
