/*
 * Starts a program detached from this process, after checking for conditions that would make the
 * start fail. Both public functions pass through the same helper, so the checks, the log lines and
 * the result are the same for either.
 */
#include "base/processhelper.h"

#include "base/logfront.h"

#include <QFileInfo>
#include <QProcess>

namespace VX {

namespace {

bool startAsCurrentUser(const QString& program, const QStringList& arguments,
                        const QString& workingDir)
{
    // isFile() follows symbolic links, so a link to an executable file passes.
    const QFileInfo info(program);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable()) {
        VXLOG_CRITICAL("program refused, not an executable file", program);
        return false;
    }
    // An empty folder is allowed: the program then inherits this process's working directory.
    if (!workingDir.isEmpty() && !QFileInfo(workingDir).isDir()) {
        VXLOG_CRITICAL("working folder missing", program, workingDir);
        return false;
    }
    qint64 pid = 0;
    // Reports an exec failure of the child too, not only a failed fork.
    const bool started = QProcess::startDetached(program, arguments, workingDir, &pid);
    if (!started) {
        VXLOG_CRITICAL("program did not start", program, workingDir);
        return false;
    }
    VXLOG_INFO("program started", program, pid);
    return true;
}

} // namespace

bool RunAsAdmin(const QString& file, const QStringList& arguments, const QString& directory)
{
    return startAsCurrentUser(file, arguments, directory);
}

bool RunAsMediumIntegrity(const QString& program, const QStringList& arguments,
                          const QString& workingDir)
{
    return startAsCurrentUser(program, arguments, workingDir);
}

} // namespace VX
