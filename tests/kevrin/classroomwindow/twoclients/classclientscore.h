#pragma once

// The reward flow in the class client program: what it prints of the score dialogs and the
// commands that press their buttons.
//
// Lines (as "score <state>" when the state changes): "none"; for the teacher "panel <tips|send|
// none> rows <n> enabled <0|1> states <state texts, by uid, joined by '|'>"; for the student
// "chooser <gifts>", "cards <flipped>/<cards> <current> <remaining>" or "target <gift name>".
// A new banner prints "banner <its text>".
//
// Commands: "score-open" (the tool bar's reward button), "score-main" (the panel's main
// button), "score-choose <index>" (turns the carousel to that gift, chooses it and confirms),
// "score-flip" (flips every card of the open list).

#include <QString>
#include <QStringList>

namespace VX {
class CanvasView;
}

namespace ClassClientScore {

// With --push: the service's notices reach the program through the push channel, connected
// once signed in and let go before the program ends.
void connectPush();
void releasePush();

QString scoreState(VX::CanvasView* canvas);
// The text of a banner shown since the last call; empty when none.
QString newBanner(VX::CanvasView* canvas);
// False when the command does not apply now.
bool handleScoreCommand(const QStringList& words, VX::CanvasView* canvas);

} // namespace ClassClientScore
