#pragma once

#include "kevrin/classroomwindow/canvas/ppt/command/pptpageprotocol.h"

class QObject;

namespace VX {

class PPTScriptCommand;

// What the planner reads of the deck it serves.
class PPTDeckState {
public:
    virtual ~PPTDeckState() = default;
    virtual PPTProgressInfo currentPosition() const = 0;
    // False while the click count of that slide has not arrived.
    virtual bool clickCount(int slide, int* count) const = 0;
    virtual bool isPagePlaying() const = 0;
};

// Chooses the command for a move. Older pages (version below 1) get a single click when the
// target is one click away, so the page plays the animation instead of cutting to it.
class PPTScriptCommandFactory {
public:
    enum CommandType { Jump = 0, Previous = 2 };

    explicit PPTScriptCommandFactory(const PPTDeckState* deck) : m_deck(deck) {}

    int version() const { return m_version; }
    void setVersion(int version) { m_version = version; }

    // Null when a previous click needs a click count that has not arrived.
    PPTScriptCommand* createCommand(int type, int slide, int step, QObject* parent) const;
    PPTScriptCommand* createGotoCommand(int slide, int step, QObject* parent) const;
    PPTScriptCommand* createGotoCommandV1(int slide, int step, QObject* parent) const;

private:
    bool clickCountIs(int slide, int count) const;

    const PPTDeckState* m_deck;
    int m_version = 0;
};

} // namespace VX
