#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A field of /proc/<process>/status in bytes ("VmRSS", "VmHWM"), for a pid or "self"; -1 when unread.
inline qint64 processStatusBytes(const QString& process, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}
