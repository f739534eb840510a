#pragma once

// Runs another program for a benchmark and measures it: its own peak resident size, read from
// the running process after its exec, so nothing this process held before counts.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace BenchChild {

// The peak resident size of a running process, in KiB; -1 once it has gone.
inline long peakKbOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Runs a program to its end: false when it failed. Its peak resident size (KiB) goes to
// *peakKb, its first output line to *line, its time from start to end to *ms when given.
inline bool run(const QStringList& arguments, long* peakKb, QByteArray* line, double* ms = nullptr)
{
    std::vector<QByteArray> storage;
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int out[2];
    int exec[2];
    if (pipe(out) != 0 || pipe2(exec, O_CLOEXEC) != 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        close(exec[0]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(exec[1]);
    // Closed by the exec: from then on the figures are the program's own.
    char ignored = 0;
    while (read(exec[0], &ignored, 1) > 0) {
    }
    close(exec[0]);
    // The peak only grows: the last reading before the end is the figure.
    int status = 0;
    *peakKb = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        *peakKb = std::max(*peakKb, peakKbOf(child));
        usleep(2000);
    }
    if (ms)
        *ms = double(timer.nsecsElapsed()) / 1e6;
    QByteArray output;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(out[0], buffer, sizeof(buffer))) > 0)
        output.append(buffer, int(got));
    close(out[0]);
    *line = output.split('\n').value(0).trimmed();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace BenchChild
