/*
 * Starts a copied recorder program through two launch functions and checks what the child saw. The
 * path for the record goes out through an environment variable, and the child's arguments and
 * working folder come back as JSON. The refusal cases expect false from the launcher, and most
 * also check that no record appeared. Each case gets a new folder from init(), so a record found
 * there belongs to that case.
 */
#include "testpaths.h"
#include "base/processhelper.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Returns an empty object when the file can't be opened or holds no JSON object, so a bad record
// shows up as a failed comparison in the caller.
QJsonObject readRecord(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

using Starter = bool (*)(const QString&, const QStringList&, const QString&);

} // namespace

// QTest columns hold their values as QVariant, which needs the function pointer type registered.
// The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Starter)

class TestProcessHelper : public QObject {
    Q_OBJECT

private:
    QString m_dir;
    QString m_program;
    QString m_record;

private slots:
    void init()
    {
        // The blanks in the folder, program and working folder names are deliberate: a launcher
        // that joined them into one command line would split them. The process id keeps parallel
        // runs apart.
        m_dir = QDir::tempPath() + QStringLiteral("/vx proc ")
                + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('/');
        QDir(m_dir).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir + QStringLiteral("work dir")));
        m_program = m_dir + QStringLiteral("stand in");
        QVERIFY(QFile::copy(VX::Test::built(VX_ARG_RECORDER), m_program));
        m_record = m_dir + QStringLiteral("record.json");
        qputenv("VX_ARG_RECORD", QFile::encodeName(m_record));
    }

    void cleanup() { QDir(m_dir).removeRecursively(); }

    void argumentReachesTheProgramIntact_data()
    {
        QTest::addColumn<Starter>("starter");
        QTest::newRow("updater start") << Starter(&VX::RunAsAdmin);
        QTest::newRow("client start") << Starter(&VX::RunAsMediumIntegrity);
    }

    void argumentReachesTheProgramIntact()
    {
        QFETCH(Starter, starter);
        // Blanks, both kinds of quote and && would each be changed or acted on by a shell, so an
        // exact match shows the argument was passed on as it is.
        const QString argument =
            QStringLiteral("appDir=/opt/my app/&&env=PD&&updateInfoPath=/home/u/\"q\" 'x'/update_info");
        QVERIFY(starter(m_program, {argument, QStringLiteral("second")}, m_dir + QStringLiteral("work dir")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_record), 10000);
        const QJsonObject seen = readRecord(m_record);
        QCOMPARE(seen.value("args").toArray(), (QJsonArray{argument, QStringLiteral("second")}));
        // Canonical paths on both sides, since the temporary folder may be reached through a
        // symbolic link.
        QCOMPARE(QDir(seen.value("cwd").toString()).canonicalPath(),
                 QDir(m_dir + QStringLiteral("work dir")).canonicalPath());
    }

    void refusedPrograms_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("missing") << QStringLiteral("%1missing");
        // A name a search of PATH would normally find, so refusing it shows that a bare name is
        // not looked up.
        QTest::newRow("relative name") << QStringLiteral("sh");
        QTest::newRow("folder") << QStringLiteral("%1work dir");
        QTest::newRow("not executable") << QStringLiteral("%1plain.txt");
        QTest::newRow("empty") << QString();
    }

    void refusedPrograms()
    {
        QFETCH(QString, program);
        QFile plain(m_dir + QStringLiteral("plain.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        // Were this script run in spite of its missing executable bit, it would create the record
        // file and fail the check below.
        plain.write("#!/bin/sh\ntouch \"$VX_ARG_RECORD\"\n");
        plain.close();
        // QTest calls the _data function before init() sets m_dir for the case, so the rows carry
        // %1 and the folder is filled in here.
        const QString path = program.contains(QLatin1String("%1")) ? program.arg(m_dir) : program;
        QVERIFY(!VX::RunAsAdmin(path, {}, m_dir));
        QVERIFY(!VX::RunAsMediumIntegrity(path, {}, m_dir));
        // Leaves a wrongly started child time to write its record before its absence is checked.
        QTest::qWait(200);
        QVERIFY(!QFile::exists(m_record));
    }

    void programThatCannotRunFails()
    {
        // Executable bit set, but no program the system can load.
        const QString broken = m_dir + QStringLiteral("broken");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(64, '\x7f'));
        // Closed before the start, as Linux refuses to execute a file still open for writing and
        // the case would then pass for the wrong reason.
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QVERIFY(!VX::RunAsAdmin(broken, {}, m_dir));
    }

    void missingWorkingFolderFails()
    {
        QVERIFY(!VX::RunAsAdmin(m_program, {}, m_dir + QStringLiteral("no such folder")));
        QTest::qWait(200);
        QVERIFY(!QFile::exists(m_record));
    }
};

VX_TEST_MAIN(TestProcessHelper)
#include "tst_processhelper.moc"
