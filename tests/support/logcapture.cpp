/*
 * Keeps log lines in one process-wide list, guarded by one mutex. The sink appends from whichever
 * thread logs, and the readers scan the list under the same lock and hand back copies, so a result
 * stays as it was when later lines arrive or the list is cleared.
 */
#include "logcapture.h"

#include <QList>

#include <mutex>

namespace VX::Test {

namespace {

struct Record {
    int level = 0;
    QString text;
};

// Made on first use, so a line logged while statics are built still lands. The standard
// library's, so ThreadSanitizer sees lines logged on other threads handed over.
std::mutex& mutex()
{
    static std::mutex m;
    return m;
}

// Hands out the bare list without locking; callers hold mutex() for as long as they use the
// reference.
QList<Record>& records()
{
    static QList<Record> r;
    return r;
}

} // namespace

void LogCapture::sink(int level, const char* utf8Line)
{
    // Decoded before the lock is taken, so logging threads wait on each other only for the append.
    const QString text = QString::fromUtf8(utf8Line);
    std::lock_guard<std::mutex> lock(mutex());
    records().append({level, text});
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(mutex());
    records().clear();
}

QStringList LogCapture::lines()
{
    std::lock_guard<std::mutex> lock(mutex());
    QStringList all;
    all.reserve(records().size());
    for (const Record& record : qAsConst(records()))
        all << record.text;
    return all;
}

QStringList LogCapture::linesWith(const QString& part)
{
    std::lock_guard<std::mutex> lock(mutex());
    QStringList found;
    for (const Record& record : qAsConst(records())) {
        if (record.text.contains(part))
            found << record.text;
    }
    return found;
}

QStringList LogCapture::linesAtLeast(int level)
{
    std::lock_guard<std::mutex> lock(mutex());
    QStringList found;
    for (const Record& record : qAsConst(records())) {
        if (record.level >= level)
            found << record.text;
    }
    return found;
}

int LogCapture::count(const QString& part)
{
    // Counts lines, not occurrences: a line holding `part` twice adds 1. Takes no lock here, since
    // linesWith() locks the non-recursive mutex itself.
    return linesWith(part).size();
}

int LogCapture::levelOf(const QString& part)
{
    std::lock_guard<std::mutex> lock(mutex());
    for (const Record& record : qAsConst(records())) {
        if (record.text.contains(part))
            return record.level;
    }
    return -1;
}

QString LogCapture::text()
{
    return lines().join(QLatin1Char('\n'));
}

} // namespace VX::Test
