/*
 * Keeps one process-wide list of log lines behind one mutex. Both are function-local statics, so a
 * plain function pointer can serve as the callback and tests need no object. Writers append and
 * readers copy or drain under the same lock. The tests clear the list before each case, so a
 * search does not hit lines of an earlier one.
 */
#pragma once

// Collects what the recorder library logs, from any thread. Hand
// RecorderLog::collect to SetLogCallback (or MR_SetLogCallBack).

#include "screentaper.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <string>
#include <vector>

namespace VX::Test {

class RecorderLog {
public:
    struct Line {
        int level;
        std::wstring text;
    };

    static void collect(MediaFileRecorder::SDK_LOG_LEVEL level, const wchar_t* text)
    {
        std::lock_guard<std::mutex> guard(lock());
        store().push_back({level, text});
    }
    static void clear()
    {
        std::lock_guard<std::mutex> guard(lock());
        store().clear();
    }
    // Every line so far, emptying the store.
    static std::vector<Line> take()
    {
        std::lock_guard<std::mutex> guard(lock());
        std::vector<Line> lines;
        lines.swap(store());
        return lines;
    }
    static QStringList lines(int fromLevel = 0)
    {
        std::lock_guard<std::mutex> guard(lock());
        QStringList out;
        for (const Line& line : store()) {
            if (line.level >= fromLevel)
                out << QString::fromStdWString(line.text);
        }
        return out;
    }
    // Takes no lock itself: lines() does, and the mutex is not recursive. The match is a
    // case-sensitive substring, so part of a message is enough.
    static int count(const QString& part) { return lines().filter(part).size(); }
    static bool contains(const QString& part) { return count(part) > 0; }

private:
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<Line>& store()
    {
        static std::vector<Line> s;
        return s;
    }
};

} // namespace VX::Test
