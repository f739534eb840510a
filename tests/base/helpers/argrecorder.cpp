// Stand-in for a program that others start (the updater, the client): writes where it
// runs and what it got, as JSON, to the file named by VX_ARG_RECORD, then ends.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

int main(int argc, char** argv)
{
    const QByteArray recordPath = qgetenv("VX_ARG_RECORD");
    if (recordPath.isEmpty())
        return 0;
    QJsonArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QJsonObject record;
    record.insert(QStringLiteral("program"), QString::fromLocal8Bit(argv[0]));
    record.insert(QStringLiteral("cwd"), QDir::currentPath());
    record.insert(QStringLiteral("args"), arguments);
    // Written in one step, so a reader never sees half a record.
    QSaveFile file(QString::fromLocal8Bit(recordPath));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QJsonDocument(record).toJson());
    return file.commit() ? 0 : 1;
}
