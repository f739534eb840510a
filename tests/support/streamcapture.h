#pragma once

#include <QByteArray>

#include <functional>

namespace VX::Test {

// Collects what the process writes to one of its standard streams (by file descriptor, so
// output of plain C code and of other libraries is caught too) while the object lives. Flushes
// C's buffers on both ends. Qt Test reports on standard output: check results after the
// capture of that stream ends (collect), or they are caught too.
class StreamCapture {
public:
    explicit StreamCapture(int fd);
    ~StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Everything written so far; the capture goes on.
    QByteArray text();

    // What action writes to the stream.
    static QByteArray collect(int fd, const std::function<void()>& action);

private:
    void restore();

    int m_fd;
    int m_saved = -1;
    int m_file = -1;
};

} // namespace VX::Test
