#pragma once

// The media server a local service runs, found in /proc, for tests that kill it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace VX::Test {

// The parent of a process and its name, from /proc.
inline qint64 parentOf(qint64 pid, QString* name = nullptr)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    const int open = stat.indexOf('(');
    const int close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return 0;
    if (name)
        *name = QString::fromUtf8(stat.mid(open + 1, close - open - 1));
    const QList<QByteArray> rest = stat.mid(close + 2).split(' ');
    return rest.size() > 1 ? rest.at(1).toLongLong() : 0;
}

// The Janus process that `service` runs now: a process of that name below it.
inline qint64 janusChildOf(qint64 service)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        QString name;
        qint64 parent = pid > 0 ? parentOf(pid, &name) : 0;
        if (!name.startsWith(QLatin1String("janus")))
            continue;
        for (int depth = 0; parent > 1 && depth < 8; ++depth, parent = parentOf(parent)) {
            if (parent == service)
                return pid;
        }
    }
    return 0;
}

} // namespace VX::Test
