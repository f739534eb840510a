// No private environment of its own here: what this test sees is what every test is given.
#include "testpaths.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

const QStringList kFolderVariables {
    QStringLiteral("HOME"),          QStringLiteral("XDG_DATA_HOME"),   QStringLiteral("XDG_CONFIG_HOME"),
    QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("XDG_STATE_HOME"), QStringLiteral("XDG_RUNTIME_DIR"),
    QStringLiteral("TMPDIR"),        QStringLiteral("TMP"),             QStringLiteral("TEMP"),
};

// The environment a program started with `env` sees, as name to value.
QMap<QString, QString> environmentOf(QProcess& process)
{
    QMap<QString, QString> seen;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            seen.insert(QString::fromLocal8Bit(line.left(eq)), QString::fromLocal8Bit(line.mid(eq + 1)));
    }
    return seen;
}

bool isBelow(const QString& path, const QString& folder)
{
    return QDir::cleanPath(path).startsWith(QDir::cleanPath(folder) + QLatin1Char('/'));
}

// The private root: the folder that holds the runtime folder.
QString rootOf(const QMap<QString, QString>& seen)
{
    return QFileInfo(seen.value(QStringLiteral("XDG_RUNTIME_DIR"))).absolutePath();
}

} // namespace

class TestTestWorld : public QObject {
    Q_OBJECT

private slots:
    // A program this test starts, the way fixtures start them (the environment as it is),
    // lives in a private root made for this run, whatever the user running the suite has.
    void programsOfATestLiveInItsFolders_data()
    {
        QTest::addColumn<QString>("variable");
        for (const QString& name : kFolderVariables)
            QTest::newRow(qPrintable(name)) << name;
    }

    void programsOfATestLiveInItsFolders()
    {
        QFETCH(QString, variable);
        QProcess env;
        env.start(QStringLiteral("env"), QStringList());
        QVERIFY(env.waitForFinished(VX::Test::scaledTimeout(10000)));
        const QMap<QString, QString> seen = environmentOf(env);
        const QString root = rootOf(seen);
        QVERIFY2(QFileInfo(root).fileName().startsWith(QLatin1String("vxtest-")), qPrintable(root));
        const QFileInfo rootInfo(root);
        QCOMPARE(rootInfo.ownerId(), uint(getuid()));
        QCOMPARE(rootInfo.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup
                                           | QFileDevice::WriteOther | QFileDevice::ExeGroup | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        const QString value = seen.value(variable);
        QVERIFY2(isBelow(value, root), qPrintable(variable + QStringLiteral("=") + value));
        QVERIFY2(QFileInfo(value).isDir(), qPrintable(value));
        QCOMPARE(QString::fromLocal8Bit(qgetenv(variable.toLatin1().constData())), value);
        QVERIFY(!seen.contains(QStringLiteral("PULSE_SERVER")));
    }

    // The launcher itself, given a user's environment: every folder variable moves below one
    // root in the user's temporary folder, the user's sound server is dropped, the root is gone
    // once the program ended, and the program's end is passed on.
    void theLauncherGivesAWorldAndPassesTheEndOn_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("crashed");
        QTest::newRow("ends well") << QStringLiteral("env") << 0 << false;
        QTest::newRow("fails") << QStringLiteral("env; exit 3") << 3 << false;
        QTest::newRow("killed") << QStringLiteral("env; kill -TERM $$") << 0 << true;
    }

    void theLauncherGivesAWorldAndPassesTheEndOn()
    {
        QFETCH(QString, script);
        QFETCH(int, exitCode);
        QFETCH(bool, crashed);
        QTemporaryDir user;
        QVERIFY(user.isValid());
        const QString userTemporary = user.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(userTemporary));
        QProcessEnvironment userEnvironment = QProcessEnvironment::systemEnvironment();
        for (const QString& name : kFolderVariables)
            userEnvironment.insert(name, user.filePath(QStringLiteral("user-") + name.toLower()));
        userEnvironment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        userEnvironment.insert(QStringLiteral("TMPDIR"), userTemporary);
        userEnvironment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/pulse"));

        QProcess launched;
        launched.setProcessEnvironment(userEnvironment);
        launched.start(VX::Test::built(VX_TESTWORLD_PROGRAM), {QStringLiteral("sh"), QStringLiteral("-c"), script});
        QVERIFY(launched.waitForFinished(VX::Test::scaledTimeout(10000)));
        QCOMPARE(launched.exitStatus() == QProcess::CrashExit, crashed);
        if (!crashed)
            QCOMPARE(launched.exitCode(), exitCode);

        const QMap<QString, QString> seen = environmentOf(launched);
        const QString root = rootOf(seen);
        QVERIFY2(isBelow(root, userTemporary), qPrintable(root));
        for (const QString& name : kFolderVariables)
            QVERIFY2(isBelow(seen.value(name), root), qPrintable(name + QStringLiteral("=") + seen.value(name)));
        QVERIFY(!seen.contains(QStringLiteral("PULSE_SERVER")));
        QVERIFY2(!QFileInfo::exists(root), qPrintable(root));
    }

    void aMissingProgramIsReported()
    {
        QProcess launched;
        launched.start(VX::Test::built(VX_TESTWORLD_PROGRAM), {QStringLiteral("/nonexistent/program")});
        QVERIFY(launched.waitForFinished(VX::Test::scaledTimeout(10000)));
        QCOMPARE(launched.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launched.exitCode(), 127);
        QVERIFY(launched.readAllStandardError().contains("/nonexistent/program"));
    }
};

QTEST_GUILESS_MAIN(TestTestWorld)
#include "tst_testworld.moc"
