/*
 * Chooses the command that brings a deck to a wanted position. A step back is first worked out
 * from the deck's current position and click counts; the target then becomes a jump or, for decks
 * of a version below 1, a single click when it lies just one click away.
 */
#include "kevrin/classroomwindow/canvas/ppt/command/pptscriptcommandfactory.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptscriptcommand.h"

namespace VX {

PPTScriptCommand* PPTScriptCommandFactory::createCommand(int type, int slide, int step, QObject* parent) const
{
    if (type != Previous)
        return new PPTJumpToCommand(slide, step, parent);
    const PPTProgressInfo at = m_deck->currentPosition();
    // Slides count from 1, so a smaller number means no known position to step back from.
    if (at.slide < 1)
        return new PPTJumpToCommand(slide, step, parent);
    if (at.step != 0)
        return createGotoCommand(at.slide, at.step - 1, parent);
    int clicks = 0;
    // Without the click count the last step of the slide before is unknown, and the caller gets
    // null.
    if (!m_deck->clickCount(at.slide == 1 ? 1 : at.slide - 1, &clicks))
        return nullptr;
    // From slide 3, step 0, with 4 clicks on slide 2, the target is slide 2, step 4.
    return createGotoCommand(at.slide - 1, clicks, parent);
}

PPTScriptCommand* PPTScriptCommandFactory::createGotoCommand(int slide, int step, QObject* parent) const
{
    if (m_version < 1)
        return createGotoCommandV1(slide, step, parent);
    return new PPTJumpToCommand(slide, step, parent);
}

PPTScriptCommand* PPTScriptCommandFactory::createGotoCommandV1(int slide, int step, QObject* parent) const
{
    if (m_deck->isPagePlaying())
        return new PPTJumpToCommand(slide, step, parent);
    const PPTProgressInfo at = m_deck->currentPosition();
    const int s = at.slide;
    const int t = at.step;
    // The next slide is one click away only when this one is used up: at slide 2, step 4 of 4,
    // slide 3, step 0 is a Next.
    if ((slide == s && step == t + 1) || (slide == s + 1 && step == 0 && clickCountIs(s, t))) {
        VXLOG_DEBUG(QStringLiteral("SYNC PPTNext, slide: %1, step: %2").arg(slide).arg(step));
        return new PPTNextCommand(parent);
    }
    // The mirror case: from slide 3, step 0, only the last step of slide 2 is a Prev.
    if ((slide == s && step == t - 1) || (slide == s - 1 && t == 0 && clickCountIs(s - 1, step))) {
        VXLOG_DEBUG(QStringLiteral("SYNC PPTPrev, slide: %1, step: %2").arg(slide).arg(step));
        return new PPTPrevCommand(parent);
    }
    VXLOG_DEBUG(QStringLiteral("SYNC PPTJumpTo, slide: %1, step: %2").arg(slide).arg(step));
    return new PPTJumpToCommand(slide, step, parent);
}

bool PPTScriptCommandFactory::clickCountIs(int slide, int count) const
{
    int clicks = 0;
    // An unknown count is no match, which leaves the caller with the jump.
    return m_deck->clickCount(slide, &clicks) && clicks == count;
}

} // namespace VX
