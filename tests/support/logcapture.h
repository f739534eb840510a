#pragma once

#include <QString>
#include <QStringList>

namespace VX::Test {

// Collects the lines the log front writes, from any thread. Hand LogCapture::sink to
// VX::setLogSink; the lines stay until clear().
class LogCapture {
public:
    static void sink(int level, const char* utf8Line);
    static void clear();

    // Text of every line, in order.
    static QStringList lines();
    static QStringList linesWith(const QString& part);
    static int count(const QString& part);
    // Text of every line at `level` or above, in order.
    static QStringList linesAtLeast(int level);
    // Level of the first line holding part; -1 when none does.
    static int levelOf(const QString& part);
    // Every line, joined by newlines.
    static QString text();
};

} // namespace VX::Test
