#pragma once

// A program a test starts that ends with the test: when the test program dies (a crash, a
// fatal timeout, a kill), the kernel kills the child, so no orphan keeps the test's output
// open or its ports taken.

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace VX::Test {

class ChildProcess : public QProcess {
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have died before the line above took effect.
        if (::getppid() != m_parent)
            ::_exit(1);
    }

private:
    // Read in the child, where it is the copy of the test's own id.
    const pid_t m_parent = ::getpid();
};

} // namespace VX::Test
