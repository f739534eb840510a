#pragma once

#include <QObject>
#include "kevrin/classroomwindow/canvas/ppt/command/pptscriptcommand.h"

#include <QPointer>

namespace VX {

class PPTScriptCommand;
class ScriptRunner;

// The one step command a deck runs at a time. A new command replaces the running one, which
// hears no further report and never finishes; a command that expires is dropped without
// publishing, so later reports publish again.
class PPTRunningCommand : public QObject {
    Q_OBJECT
public:
    explicit PPTRunningCommand(QObject* parent = nullptr);
    ~PPTRunningCommand() override;

    // Takes the command and runs it; null drops the running one.
    void start(PPTScriptCommand* command, ScriptRunner* runner);
    bool isRunning() const { return m_command != nullptr; }
    PPTScriptCommand* command() const { return m_command; }
    // How long a command may wait for its completing report.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }
    int timeoutMs() const { return m_timeoutMs; }

    // A position report of the page, after the deck took it in.
    void onProgress(int slide, int step, bool report_progress);

signals:
    // The running command completed; it is gone by now.
    void finished(bool publishAfter);
    void expired();

private:
    void drop();
    void onCommandFinished();
    void onCommandExpired();

    QPointer<PPTScriptCommand> m_command;
    int m_timeoutMs;
};

} // namespace VX
