/*
 * Redirects a file descriptor into an unlinked temporary file with dup2 and points it back on
 * destruction; being a file, not a pipe, it needs no reader while output is written.
 */
#include "streamcapture.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace VX::Test {

StreamCapture::StreamCapture(int fd) : m_fd(fd)
{
    std::fflush(nullptr);
    char name[] = "/tmp/vx-capture-XXXXXX";
    m_file = mkstemp(name);
    if (m_file < 0)
        return;
    unlink(name);
    m_saved = dup(fd);
    dup2(m_file, fd);
}

StreamCapture::~StreamCapture()
{
    restore();
    if (m_file >= 0)
        close(m_file);
}

void StreamCapture::restore()
{
    std::fflush(nullptr);
    if (m_saved >= 0) {
        dup2(m_saved, m_fd);
        close(m_saved);
        m_saved = -1;
    }
}

QByteArray StreamCapture::text()
{
    std::fflush(nullptr);
    QByteArray out;
    if (m_file < 0)
        return out;
    char buffer[4096];
    for (off_t offset = 0;;) {
        // Both descriptors share one file offset after dup2; pread leaves it alone, so the next
        // captured write still lands at the end.
        const ssize_t n = pread(m_file, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        out.append(buffer, int(n));
        offset += n;
    }
    return out;
}

QByteArray StreamCapture::collect(int fd, const std::function<void()>& action)
{
    StreamCapture capture(fd);
    action();
    return capture.text();
}

} // namespace VX::Test
