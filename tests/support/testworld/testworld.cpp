// Runs one test (or benchmark) program with everything it starts in folders of its own:
//   vx_testworld program [arguments...]
// The folders (makeOwnFolders) are made before the program starts and removed when it ends.
// The program's exit code is this one's; a program ended by a signal ends this one by it too.
#include "testenvironment.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_child = 0;

void passOn(int signal)
{
    if (g_child > 0)
        ::kill(pid_t(g_child), signal);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s program [arguments...]\n", argv[0]);
        return 2;
    }
    int status = 0;
    {
        VX::Test::TestEnvironment world;
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("vx_testworld: fork");
            return 2;
        }
        if (child == 0) {
            ::execvp(argv[1], argv + 1);
            std::fprintf(stderr, "vx_testworld: cannot start %s: %s\n", argv[1], std::strerror(errno));
            ::_exit(127);
        }
        g_child = child;
        struct sigaction action = {};
        action.sa_handler = passOn;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
            ::sigaction(signal, &action, nullptr);
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                std::perror("vx_testworld: waitpid");
                return 2;
            }
        }
    }
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return 128 + signal;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}
