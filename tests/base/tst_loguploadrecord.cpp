/*
 * Tests the SQLite-backed list of log files waiting for upload, mostly by changing it through
 * LogUploadRecord and then reading the table back over a separate connection. That way a check
 * sees what reached the disk and not what the store holds in memory. Each test starts from an
 * empty folder and calls Init before it uses the table; the user set with SetUserInfo, or its
 * absence, decides what AddLogFile accepts and writes. Later tests cover upgrading an older table,
 * failed opens and two processes writing to one database.
 */
#include "testpaths.h"
#include "base/loguploadrecord.h"

#include "testenvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

using VX::LogUploadRecord;

class TestLogUploadRecord : public QObject {
    Q_OBJECT

private:
    // Reads the table through a connection of its own, as the uploader would.
    QVector<QVariantMap> rowsFromDisk()
    {
        // The result is declared outside the inner block because the connection must be gone
        // before it is returned. An open that fails gives an empty list, the same result as an
        // empty table.
        QVector<QVariantMap> rows;
        {
            // The QSqlDatabase and QSqlQuery objects live in this block so that they are destroyed
            // before removeDatabase runs. Qt warns that a connection is still in use, and its
            // queries stop working, if a copy survives that call.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(LogUploadRecord::DatabasePath());
            if (db.open()) {
                QSqlQuery query(db);
                // Ordering by id returns rows in the order they were inserted, which lets tests
                // address them as rows[0] and rows[1].
                query.exec(QStringLiteral("select * from LogUploadRecord_v2 order by id"));
                while (query.next()) {
                    QVariantMap row;
                    const QSqlRecord record = query.record();
                    for (int i = 0; i < record.count(); ++i)
                        row.insert(record.fieldName(i), query.value(i));
                    rows.append(row);
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return rows;
    }

    // Prepares the database file before a store opens it, for example with an older table layout.
    // It uses its own connection name and the same inner block as rowsFromDisk, for the same
    // reason.
    void execOnDisk(const QStringList& statements)
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
            db.setDatabaseName(LogUploadRecord::DatabasePath());
            QVERIFY(db.open());
            QSqlQuery query(db);
            for (const QString& statement : statements)
                QVERIFY2(query.exec(statement), qPrintable(statement));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    }

    QString m_folder;

private slots:
    void init()
    {
        m_folder = QFileInfo(LogUploadRecord::DatabasePath()).absolutePath();
        // Deletes everything in the folder that DatabasePath points into, not just the database,
        // so that path must never lead to real data when these tests run. The folder is made again
        // because SQLite creates a missing file but not a missing directory.
        QDir(m_folder).removeRecursively();
        QVERIFY(QDir().mkpath(m_folder));
    }

    void freshInitCreatesAllColumns()
    {
        LogUploadRecord store;
        QVERIFY(store.Init());
        QVERIFY(store.IsOpened());
        store.Close();
        QVERIFY(!store.IsOpened());
        QStringList columns;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(LogUploadRecord::DatabasePath());
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("pragma table_info(LogUploadRecord_v2)")));
            // Column 1 of each table_info row is the column's name; column 0 is its index.
            while (query.next())
                columns << query.value(1).toString();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        // The comparison covers order as well as names. fileName comes last, where a column added
        // to an existing table also lands, so new and upgraded tables have the same layout.
        QCOMPARE(columns, (QStringList{"id", "logType", "createTime", "platform", "key", "v1", "v2", "uid",
                                       "userName", "userPhoneNum", "system", "version", "model", "filePath",
                                       "flag", "fileName"}));
    }

    void addLogFileBeforeSignInOnlyTakesDumps()
    {
        LogUploadRecord store;
        store.SetFilePrefix(QStringLiteral("Classroom"));
        store.SetEnvName(QStringLiteral("PD"));
        store.SetVersion(QStringLiteral("1.5.0.11"));
        QVERIFY(store.Init());
        QVERIFY(!store.AddLogFile(QStringLiteral("/logs/a.txt"), 4, 0, QString()));
        QCOMPARE(rowsFromDisk().size(), 0);
        QVERIFY(store.AddLogFile(QStringLiteral("/logs/c.dmp"), 11, 1, QString()));
        QVERIFY(store.AddLogFile(QStringLiteral("/logs/a.txt"), 4, 0, QString()));
        const auto rows = rowsFromDisk();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value("userPhoneNum").toString(), QStringLiteral("88888888"));
        QCOMPARE(rows[1].value("userPhoneNum").toString(), QStringLiteral("88888888"));
        QCOMPARE(rows[0].value("logType").toString(), QStringLiteral("11"));
        QCOMPARE(rows[0].value("platform").toString(), QStringLiteral("PC"));
        QCOMPARE(rows[0].value("key").toString(), QStringLiteral("Classroom"));
        QCOMPARE(rows[0].value("v2").toString(), QStringLiteral("PD"));
        QCOMPARE(rows[0].value("version").toString(), QStringLiteral("1.5.0.11"));
        QCOMPARE(rows[0].value("uid").toString(), QStringLiteral("0"));
        QCOMPARE(rows[0].value("v1").toString(), QString());
        QCOMPARE(rows[0].value("flag").toInt(), 1);
        // The file name argument was empty, so the name is cut from the path: /logs/c.dmp gives
        // c.dmp.
        QCOMPARE(rows[0].value("fileName").toString(), QStringLiteral("c.dmp"));
        QCOMPARE(rows[1].value("flag").toInt(), 0);
    }

    void rowCarriesTheSignedInUser()
    {
        LogUploadRecord store;
        QVERIFY(store.Init());
        // The uid is above the signed 32-bit maximum of 2147483647 and must come back as the same
        // digits, so it has to stay unsigned all the way into the text column.
        store.SetUserInfo(4000000000u, QStringLiteral("13800000000"), QStringLiteral("Li Lei"));
        QVERIFY(store.AddLogFile(QStringLiteral("/logs/b.txt"), 4, 1, QStringLiteral("upload.txt")));
        const auto rows = rowsFromDisk();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("uid").toString(), QStringLiteral("4000000000"));
        QCOMPARE(rows[0].value("userPhoneNum").toString(), QStringLiteral("13800000000"));
        QCOMPARE(rows[0].value("userName").toString(), QStringLiteral("Li Lei"));
        // A file name passed by the caller takes precedence over the one in the path, which would
        // have been b.txt.
        QCOMPARE(rows[0].value("fileName").toString(), QStringLiteral("upload.txt"));
        // /logs/b.txt is not expected to exist, and a missing file is stored with 4294967295,
        // which is 2^32 - 1, in place of a time. The row is added all the same.
        QCOMPARE(rows[0].value("createTime").toString(), QStringLiteral("4294967295"));
    }

    void fileNameFromPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("backslashes") << "C:\\logs\\abc.dmp" << "abc.dmp";
        QTest::newRow("slashes") << "C:/logs/abc.dmp" << "abc.dmp";
        QTest::newRow("bare") << "abc.dmp" << "abc.dmp";
        // Backslashes win over slashes: if the path has one, the cut is made after the last
        // backslash and later slashes stay in the name. Only a path without backslashes is cut at
        // its last slash.
        QTest::newRow("backslash first") << "C:\\logs/abc.dmp" << "logs/abc.dmp";
        // Nothing follows the last slash, so the name is empty and not "logs".
        QTest::newRow("trailing slash") << "/logs/" << "";
    }

    void fileNameFromPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(LogUploadRecord::FileNameFromPath(path), name);
    }

    void createTimeOfAnExistingFile()
    {
        const QString path = m_folder + QStringLiteral("/exists.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const qint64 seconds = LogUploadRecord::CreateTimeText(path).toLongLong();
        // The file was created a moment ago, so its time must lie near the present; the 60 second
        // margin absorbs slow runs and coarse file times.
        QVERIFY(qAbs(seconds - QDateTime::currentSecsSinceEpoch()) < 60);
        QCOMPARE(LogUploadRecord::CreateTimeText(m_folder + QStringLiteral("/missing.txt")),
                 QStringLiteral("4294967295"));
    }

    void updateAndDeleteActOnEveryRowOfAPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/logs/Classroom_1.txt";
        QTest::newRow("double quote") << "/logs/we\"ird\" name.txt";
        // Pasted between double quotes in a statement, this path would turn the condition into one
        // that is true for every row. The unrelated third row shows that it is treated purely as a
        // value.
        QTest::newRow("sql text") << "/logs/x\" or \"1\"=\"1.txt";
    }

    void updateAndDeleteActOnEveryRowOfAPath()
    {
        QFETCH(QString, path);
        LogUploadRecord store;
        QVERIFY(store.Init());
        store.SetUserInfo(1, QStringLiteral("acc"), QStringLiteral("name"));
        QVERIFY(store.AddLogFile(path, 4, 0, QString()));
        // The same path is added twice on purpose: a path is not unique in the table, and updates
        // and deletes must reach both rows.
        QVERIFY(store.AddLogFile(path, 4, 0, QString()));
        QVERIFY(store.AddLogFile(QStringLiteral("/logs/other.txt"), 4, 0, QString()));

        QVERIFY(store.UpdateRecordFlag(path, 1));
        // The order id contains a quote as well, since it is written as a value in the same way as
        // the path. It ends up in column v1.
        QVERIFY(store.UpdateRecordOrderId(path, QStringLiteral("order\"42")));
        auto rows = rowsFromDisk();
        QCOMPARE(rows.size(), 3);
        for (const auto& row : rows) {
            const bool mine = row.value("filePath").toString() == path;
            QCOMPARE(row.value("flag").toInt(), mine ? 1 : 0);
            QCOMPARE(row.value("v1").toString(), mine ? QStringLiteral("order\"42") : QString());
        }

        QVector<LogUploadRecord::UploadRecord> records;
        QVERIFY(store.GetRecord(records));
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].filePath, path);
        QCOMPARE(records[0].flag, 1);

        QVERIFY(store.DeleteRecord(path));
        rows = rowsFromDisk();
        // Three rows minus the two that share the path leaves one.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("filePath").toString(), QStringLiteral("/logs/other.txt"));
    }

    void markPendingReady()
    {
        LogUploadRecord store;
        QVERIFY(store.Init());
        // On an empty table the call must not create rows.
        store.MarkPendingReady();
        QCOMPARE(rowsFromDisk().size(), 0);
        store.SetUserInfo(1, QStringLiteral("acc"), QStringLiteral("name"));
        QVERIFY(store.AddLogFile(QStringLiteral("/l/a.txt"), 4, 0, QString()));
        QVERIFY(store.AddLogFile(QStringLiteral("/l/b.txt"), 4, 1, QString()));
        QVERIFY(store.AddLogFile(QStringLiteral("/l/c.txt"), 4, 0, QString()));
        // Changes flag 0 to 1 for a.txt and c.txt, while b.txt, already at 1, keeps its value.
        store.MarkPendingReady();
        for (const auto& row : rowsFromDisk())
            QCOMPARE(row.value("flag").toInt(), 1);
    }

    void oldTableGainsFileName()
    {
        // The older layout has fifteen columns and ends with flag. The insert supplies exactly
        // fifteen values, with NULL for id so that SQLite assigns it.
        execOnDisk({QStringLiteral("create table LogUploadRecord_v2(id INTEGER PRIMARY KEY autoincrement,"
                                   "logType varchar, createTime varchar, platform varchar,key varchar, v1 varchar, "
                                   "v2 varchar, uid varchar,userName varchar, userPhoneNum varchar, system varchar, "
                                   "version varchar,model varchar, filePath varchar, flag integer)"),
                    QStringLiteral("insert into LogUploadRecord_v2 values(NULL,'4','1','PC','Classroom','','PD',"
                                   "'9','n','p','s','v','m','/old/log.txt',0)")});
        LogUploadRecord store;
        // Init must add the missing column to the existing table and keep its rows. The old row
        // then reads back with an empty fileName and its own uid 9, not the uid of the user set
        // afterwards.
        QVERIFY(store.Init());
        store.SetUserInfo(1, QStringLiteral("acc"), QStringLiteral("name"));
        QVERIFY(store.AddLogFile(QStringLiteral("/new/log.txt"), 4, 0, QString()));
        QVector<LogUploadRecord::UploadRecord> records;
        QVERIFY(store.GetRecord(records));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].filePath, QStringLiteral("/old/log.txt"));
        QCOMPARE(records[0].fileName, QString());
        QCOMPARE(records[0].uid, QStringLiteral("9"));
        QCOMPARE(records[1].fileName, QStringLiteral("log.txt"));
        store.Close();
        // A second open leaves the rows as they are.
        LogUploadRecord again;
        QVERIFY(again.Init());
        // Emptied first so that the count below reflects only what this read delivers.
        records.clear();
        QVERIFY(again.GetRecord(records));
        QCOMPARE(records.size(), 2);
    }

    void initFailsWhenTheTableCannotBeMade()
    {
        QFile garbage(LogUploadRecord::DatabasePath());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // These bytes are no SQLite header. SQLite usually opens such a file without complaint and
        // reports the error at the first statement, so Init has to check the result of making the
        // table and not just that of opening.
        garbage.write(QByteArray(4096, 'x'));
        garbage.close();
        LogUploadRecord store;
        QVERIFY(!store.Init());
        QVERIFY(!store.IsOpened());
        // A failed Init must also unregister its connection, or the name would remain taken in
        // Qt's process-wide list.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("sqlite1")));
        // Type 11 is the kind accepted without a user, so the refusal here comes from the store
        // not being open. The update and the read must likewise report failure.
        QVERIFY(!store.AddLogFile(QStringLiteral("/l/a.dmp"), 11, 1, QString()));
        QVERIFY(!store.UpdateRecordFlag(QStringLiteral("/l/a.dmp"), 1));
        QVector<LogUploadRecord::UploadRecord> records;
        QVERIFY(!store.GetRecord(records));
    }

    void initFailsWithoutTheFolder()
    {
        // Undoes the mkpath from init. Init must fail without recreating the folder or leaving a
        // database file.
        QDir(m_folder).removeRecursively();
        LogUploadRecord store;
        QVERIFY(!store.Init());
        QVERIFY(!QFile::exists(LogUploadRecord::DatabasePath()));
    }

    void twoProcessesWriteAtOnce()
    {
        const int perWriter = 150;
        {
            // Creates the table and closes the store again before the helper starts, so the two
            // writers compete over inserts and not over making the table.
            LogUploadRecord creator;
            QVERIFY(creator.Init());
        }
        QProcess other;
        other.start(VX::Test::built(VX_PROCESS_HELPER),
                    {QStringLiteral("store-writer"), QString::number(perWriter), QStringLiteral("/other/f")});
        QVERIFY(other.waitForStarted());
        // Waits up to ten seconds for the helper's first output, so that it is known to be running
        // before the local inserts begin.
        QVERIFY(other.waitForReadyRead(10000));

        LogUploadRecord store;
        QVERIFY(store.Init());
        store.SetUserInfo(3, QStringLiteral("me"), QStringLiteral("me"));
        for (int i = 0; i < perWriter; ++i)
            QVERIFY(store.AddLogFile(QStringLiteral("/mine/f_%1.txt").arg(i), 4, 0, QString()));
        // The helper must have exited before the table is read, otherwise its last rows might not
        // be there yet.
        QVERIFY(other.waitForFinished(60000));
        QCOMPARE(other.exitStatus(), QProcess::NormalExit);
        QCOMPARE(other.exitCode(), 0);

        QVector<LogUploadRecord::UploadRecord> records;
        QVERIFY(store.GetRecord(records));
        QSet<QString> paths;
        for (const auto& record : records)
            paths.insert(record.filePath);
        QCOMPARE(records.size(), 2 * perWriter);
        // With 150 files per writer both numbers must be 300. The record count reveals lost rows,
        // and the set of distinct paths reveals a row written twice in place of another.
        QCOMPARE(paths.size(), 2 * perWriter);
        QVERIFY(paths.contains(QStringLiteral("/other/f_0.txt")));
        QVERIFY(paths.contains(QStringLiteral("/other/f_%1.txt").arg(perWriter - 1)));
    }
};

// No widgets are used here, but Qt's SQL drivers are plugins and need a core application object to
// exist.
VX_TEST_CORE_MAIN(TestLogUploadRecord)
#include "tst_loguploadrecord.moc"
