/*
 * Owns the running step command, passes the page's position reports to it and turns its end into
 * one signal of its own. Every way out, whether replaced, finished or expired, goes through drop.
 */
#include "kevrin/classroomwindow/canvas/ppt/command/pptrunningcommand.h"

#include "base/logfront.h"
#include "kevrin/classroomwindow/canvas/ppt/command/pptscriptcommand.h"

namespace VX {

PPTRunningCommand::PPTRunningCommand(QObject* parent)
    : QObject(parent), m_timeoutMs(PPTScriptCommand::kDefaultTimeoutMs)
{
}

PPTRunningCommand::~PPTRunningCommand() { drop(); }

void PPTRunningCommand::start(PPTScriptCommand* command, ScriptRunner* runner)
{
    drop();
    if (!command)
        return;
    m_command = command;
    command->setParent(this);
    // Replaces the command's own default, so it must come before the start.
    command->timeoutTimer()->setInterval(m_timeoutMs);
    connect(command, &PPTScriptCommand::finished, this, &PPTRunningCommand::onCommandFinished);
    connect(command, &PPTScriptCommand::expired, this, &PPTRunningCommand::onCommandExpired);
    command->start(runner);
}

void PPTRunningCommand::onProgress(int slide, int step, bool report_progress)
{
    if (m_command)
        m_command->onProgress(slide, step, report_progress);
}

void PPTRunningCommand::drop()
{
    if (!m_command)
        return;
    PPTScriptCommand* old = m_command;
    m_command = nullptr;
    old->disconnect(this);
    old->timeoutTimer()->stop();
    // The command may be in the middle of emitting the signal that led here, so it is deleted
    // later, from the event loop.
    old->deleteLater();
}

void PPTRunningCommand::onCommandFinished()
{
    // Read before drop, which clears the pointer.
    const bool publish = m_command && m_command->publishAfter();
    drop();
    emit finished(publish);
}

void PPTRunningCommand::onCommandExpired()
{
    VXLOG_INFO("step command dropped: the page never reported its arrival");
    drop();
    emit expired();
}

} // namespace VX
