#pragma once

// A temporary client installation for the updater tests: a stand-in "classroom" script that
// records its arguments, a "version" file, and a listener that plays a running client.

#include "base/singleapplication.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringList>
#include <QtTest>

namespace VX::Test {

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline QString sha256Of(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

inline QString md5Of(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

class Installation {
public:
    // appDir ends with "/". The stand-in client writes its arguments, one a line, to record.
    bool create(const QString& appDir, const QByteArray& version, const QString& record)
    {
        m_appDir = appDir;
        m_record = record;
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(record) + ".tmp\"\n"
                                  "mv \"" + QFile::encodeName(record) + ".tmp\" \"" + QFile::encodeName(record) + "\"\n";
        if (!writeFile(appDir + QStringLiteral("classroom"), script))
            return false;
        QFile::setPermissions(appDir + QStringLiteral("classroom"), QFile::ReadOwner | QFile::WriteOwner
                                  | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
        return version.isNull() || writeFile(appDir + QStringLiteral("version"), version);
    }

    // The arguments the client was started with; false when it did not start in time.
    bool clientStarted(QStringList* arguments, int timeoutMs = 10000) const
    {
        if (!QTest::qWaitFor([this] { return QFile::exists(m_record); }, timeoutMs))
            return false;
        *arguments = QString::fromLocal8Bit(readFile(m_record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return true;
    }

    bool clientStayedAway(int waitMs = 300) const
    {
        QTest::qWait(waitMs);
        return !QFile::exists(m_record);
    }

private:
    QString m_appDir;
    QString m_record;
};

// Holds the client's single-instance key, as a running client does, and keeps its messages.
class RunningClient {
public:
    bool start()
    {
        const QString name = SingleApplication::serverName(QStringLiteral("classroom"));
        QLocalServer::removeServer(name);
        QObject::connect(&m_server, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QLocalSocket::readyRead, [this, socket] { m_messages << socket->readAll(); });
                QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return m_server.listen(name);
    }
    void stop() { m_server.close(); }
    QByteArrayList messages() const { return m_messages; }

private:
    QLocalServer m_server;
    QByteArrayList m_messages;
};

} // namespace VX::Test
