/*
 * Each command sends one call to the page and then listens to position reports until one completes
 * it or the timer runs out. The base class holds the timer and the finish; the derived classes
 * choose the call and, for a jump, the report that counts.
 */
#include "kevrin/classroomwindow/canvas/ppt/command/pptscriptcommand.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptpageprotocol.h"
#include "kevrin/classroomwindow/canvas/ppt/command/scriptrunner.h"

namespace VX {

PPTScriptCommand::PPTScriptCommand(QObject* parent) : QObject(parent)
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kDefaultTimeoutMs);
    connect(&m_timeout, &QTimer::timeout, this, &PPTScriptCommand::expired);
}

void PPTScriptCommand::start(ScriptRunner* runner)
{
    // Started before the call, so a report that arrives during run can still stop it.
    m_timeout.start();
    run(runner);
}

void PPTScriptCommand::run(ScriptRunner*) {}

void PPTScriptCommand::onProgress(int, int, bool report_progress)
{
    if (report_progress)
        finish();
}

void PPTScriptCommand::finish()
{
    // Stopped first, so that a finished command cannot expire as well.
    m_timeout.stop();
    emit finished();
}

PPTJumpToCommand::PPTJumpToCommand(int slide, int step, QObject* parent)
    : PPTScriptCommand(parent), m_slide(slide), m_step(step)
{
}

void PPTJumpToCommand::run(ScriptRunner* runner)
{
    VXLOG_DEBUG("PPTJumpTo", m_slide, m_step);
    if (runner)
        runner->runScript(PPTPageCall::gotoStep(m_step, m_slide));
}

void PPTJumpToCommand::onProgress(int slide, int step, bool)
{
    // The publishing flag is ignored; reports of positions passed on the way do not finish the
    // jump.
    if (slide == m_slide && step == m_step)
        finish();
}

void PPTNextCommand::run(ScriptRunner* runner)
{
    if (runner)
        runner->runScript(PPTPageCall::next());
}

void PPTPrevCommand::run(ScriptRunner* runner)
{
    if (runner)
        runner->runScript(PPTPageCall::prev());
}

} // namespace VX
