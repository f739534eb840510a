/*
 * Exercises ReplayRecord against a real SQLite file and checks its results from two sides: the
 * store's own cache through GetRecords, and the rows on disk through separate connections opened
 * here. init gives a test a fresh folder and cleanup deletes it, so no rows carry over. Within a
 * test, stores live in inner scopes, so a second store on the same folder can show only what
 * reached the file. Further tests cover refused statements, a locked file, the table layout and
 * stores that never opened.
 */
#include "testenvironment.h"

#include "kevrin/classroomwindow/replay/replayrecord.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <thread>

using VX::ReplayRecord;

namespace {

// The helpers must open the very file the store writes. With another name SQLite would create an
// empty database and readRows would find no rows.
const QString kFileName = QStringLiteral("replay_record");

// The rows as another program sees them: course id to position, and how many rows each id has.
struct Rows {
    QMap<QString, int> pos;
    // Needed because pos keeps only the last row read for an id: rows (c1, 12) and (c1, 40) would
    // leave pos 40 and look correct, while count 2 gives the duplicate away.
    QMap<QString, int> count;
};

Rows readRows(const QString& dir)
{
    Rows rows;
    {
        // The inner block destroys the QSqlDatabase handle and the query before removeDatabase
        // runs; Qt warns that the connection is still in use if either outlives it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
        db.setDatabaseName(QDir(dir).filePath(kFileName));
        // A failed open yields empty Rows, just like an empty table, so a check for absence needs
        // a companion check on a row that must be there.
        if (db.open()) {
            QSqlQuery query(db);
            query.exec(QStringLiteral("select course_id, pos from replay_record"));
            while (query.next()) {
                const QString id = query.value(0).toString();
                rows.pos[id] = query.value(1).toInt();
                rows.count[id] += 1;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reader"));
    return rows;
}

// Returns false both when the file does not open and when the statement is refused; only the
// refusal prints a warning.
bool runSql(const QString& dir, const QString& statement)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(QDir(dir).filePath(kFileName));
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(statement);
            if (!ok)
                qWarning() << query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    return ok;
}

QHash<QString, ReplayRecord::Record> cacheOf(const ReplayRecord& store)
{
    QHash<QString, ReplayRecord::Record> out;
    // An unopened store yields one marker entry instead of an empty hash, so it cannot pass for an
    // open store without records.
    if (!store.GetRecords(out))
        out.insert(QStringLiteral("<not open>"), {});
    return out;
}

} // namespace

class TestReplayRecord : public QObject {
    Q_OBJECT

private:
    QString m_dir;
    // Qt Test runs init before each data row too, so the eight rows of rowLife use eight different
    // folders.
    int m_round = 0;

private slots:
    void init() { m_dir = QDir::temp().filePath(QStringLiteral("replayrecord-%1").arg(++m_round)); QDir().mkpath(m_dir); }
    void cleanup() { QDir(m_dir).removeRecursively(); }

    // Ids that read as SQL (column names, quotes) are data like any other: each call
    // touches its own row and nothing else, and the rows survive a reopen.
    void rowLife_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << QStringLiteral("c-1_A");
        QTest::newRow("column pos") << QStringLiteral("pos");
        // SQLite reads a double-quoted word as a column name if one matches. Pasted into a
        // condition, course_id = "course_id" would hold for every row and an update would also
        // change the bystander's 99.
        QTest::newRow("column course_id") << QStringLiteral("course_id");
        QTest::newRow("double quote") << QStringLiteral("a\"b");
        // Put between double quotes this becomes "x" or "1"="1", which is true for every row; the
        // next id does the same with single quotes.
        QTest::newRow("closing quote") << QStringLiteral("x\" or \"1\"=\"1");
        QTest::newRow("single quotes") << QStringLiteral("x' or '1'='1");
        QTest::newRow("statement") << QStringLiteral("\"; drop table replay_record; --");
        QTest::newRow("unicode") << QStringLiteral("课程-7");
    }

    void rowLife()
    {
        QFETCH(QString, id);
        const QString other = QStringLiteral("other");
        {
            ReplayRecord store;
            QVERIFY(store.Init(m_dir));
            // The bystander row: a statement that reaches beyond its own id shows up as a changed
            // 99 or a missing row.
            QVERIFY(store.AddRecord({other, 99}));
            QVERIFY(store.AddRecord({id, 10}));
            // Another connection sees only committed rows, so this read also proves that the write
            // was finished when the call returned, with the store still open.
            Rows rows = readRows(m_dir);
            QCOMPARE(rows.count.value(id), 1);
            QCOMPARE(rows.pos.value(id), 10);

            QVERIFY(store.UpdateRecord({id, 20}));
            rows = readRows(m_dir);
            QCOMPARE(rows.count.value(id), 1);
            QCOMPARE(rows.pos.value(id), 20);
            QCOMPARE(rows.pos.value(other), 99);
            QCOMPARE(rows.pos.size(), 2);

            // The id already exists, so saving has to change its row; a second insert would fail
            // or raise the count to 2.
            QVERIFY(store.SaveRecord({id, 30}));
            rows = readRows(m_dir);
            QCOMPARE(rows.count.value(id), 1);
            QCOMPARE(rows.pos.value(id), 30);
            QCOMPARE(cacheOf(store).value(id).pos, 30);
        }
        {
            ReplayRecord store;
            QVERIFY(store.Init(m_dir));
            const auto cache = cacheOf(store);
            // This store has made no writes, so its two entries can come only from what Init
            // loaded.
            QCOMPARE(cache.size(), 2);
            QCOMPARE(cache.value(id).course_id, id);
            QCOMPARE(cache.value(id).pos, 30);
            QCOMPARE(cache.value(other).pos, 99);

            QVERIFY(store.DeleteRecord(id));
            QVERIFY(!cacheOf(store).contains(id));
            const Rows rows = readRows(m_dir);
            QCOMPARE(rows.count.value(id), 0);
            // Also proves that the read worked, since the count of 0 above would result from a
            // failed open as well.
            QCOMPARE(rows.pos.value(other), 99);
        }
        {
            ReplayRecord store;
            QVERIFY(store.Init(m_dir));
            QCOMPARE(cacheOf(store).keys(), QList<QString>{other});
        }
    }

    // Saving inserts once, then updates the same row, also when another program wrote the
    // row after the store was opened.
    void saveInsertsThenUpdates()
    {
        ReplayRecord store;
        QVERIFY(store.Init(m_dir));
        QVERIFY(store.SaveRecord({QStringLiteral("c1"), 12}));
        QVERIFY(store.SaveRecord({QStringLiteral("c1"), 40}));
        QVERIFY(runSql(m_dir, QStringLiteral("insert into replay_record values('c2', 5)")));
        // The cache does not follow outside writes, so its lack of c2 cannot tell SaveRecord that
        // the row is absent. A plain insert would hit the primary key; the save must end with one
        // row at 6, not 5.
        QVERIFY(!cacheOf(store).contains(QStringLiteral("c2")));
        QVERIFY(store.SaveRecord({QStringLiteral("c2"), 6}));
        const Rows rows = readRows(m_dir);
        QCOMPARE(rows.count.value(QStringLiteral("c1")), 1);
        QCOMPARE(rows.pos.value(QStringLiteral("c1")), 40);
        QCOMPARE(rows.count.value(QStringLiteral("c2")), 1);
        QCOMPARE(rows.pos.value(QStringLiteral("c2")), 6);
        QCOMPARE(cacheOf(store).value(QStringLiteral("c2")).pos, 6);
    }

    // A statement the database refuses leaves the cache as it was.
    void failureKeepsCache()
    {
        ReplayRecord store;
        QVERIFY(store.Init(m_dir));
        QVERIFY(store.AddRecord({QStringLiteral("kept"), 7}));
        QVERIFY(!store.AddRecord({QStringLiteral("kept"), 8}));  // the key is taken
        QCOMPARE(cacheOf(store).value(QStringLiteral("kept")).pos, 7);

        // Removing the table under the open store makes the following statements fail while its
        // connection stays open.
        QVERIFY(runSql(m_dir, QStringLiteral("drop table replay_record")));
        QVERIFY(!store.AddRecord({QStringLiteral("new"), 1}));
        QVERIFY(!store.UpdateRecord({QStringLiteral("kept"), 2}));
        QVERIFY(!store.SaveRecord({QStringLiteral("kept"), 3}));
        QVERIFY(!store.DeleteRecord(QStringLiteral("kept")));
        const auto cache = cacheOf(store);
        // One entry means "new" was not added and "kept" was not removed; its 7 shows that neither
        // 2 nor 3 was stored ahead of a failed statement.
        QCOMPARE(cache.size(), 1);
        QCOMPARE(cache.value(QStringLiteral("kept")).pos, 7);
    }

    // A write that finds the file locked by another connection waits for it instead of failing.
    void waitsForAnotherWriter()
    {
        ReplayRecord store;
        QVERIFY(store.Init(m_dir));
        QSemaphore locked;
        // Never released, so waiting on it simply times out after 200 ms.
        QSemaphore release;
        bool committed = false;
        // Qt allows a connection to be used only in the thread that created it, so it is opened,
        // used and removed inside this one.
        std::thread writer([&] {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
                db.setDatabaseName(QDir(m_dir).filePath(kFileName));
                if (db.open()) {
                    QSqlQuery query(db);
                    // Takes the write lock at once, before the main thread is told to go on.
                    query.exec(QStringLiteral("begin immediate"));
                    query.exec(QStringLiteral("insert into replay_record values('theirs', 1)"));
                    locked.release();
                    release.tryAcquire(1, 200);  // hold the lock a moment past the store's first try
                    committed = query.exec(QStringLiteral("commit"));
                } else {
                    // Signals on failure too, so the main thread does not sit out its 30 seconds;
                    // committed stays false and fails the test.
                    locked.release();
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        });
        QVERIFY(locked.tryAcquire(1, 30000));
        // The result is kept and checked after the join, because QVERIFY returns on failure and
        // destroying a thread that is still joinable ends the program. The join also makes reading
        // committed safe without a lock.
        const bool saved = store.SaveRecord({QStringLiteral("mine"), 9});
        writer.join();
        QVERIFY(committed);
        QVERIFY(saved);
        const Rows rows = readRows(m_dir);
        QCOMPARE(rows.pos.value(QStringLiteral("mine")), 9);
        QCOMPARE(rows.pos.value(QStringLiteral("theirs")), 1);
    }

    // The file, the table and its columns keep their names and kinds.
    void storedFormat()
    {
        {
            ReplayRecord store;
            QVERIFY(store.Init(m_dir));
        }
        QVERIFY(QFile::exists(QDir(m_dir).filePath(kFileName)));
        QStringList columns;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
            db.setDatabaseName(QDir(m_dir).filePath(kFileName));
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("pragma table_info(replay_record)")));
            // Fields 1, 2 and 5 of table_info are the name, the declared type and the place in the
            // primary key, where 0 means not part of it. So "course_id varchar 1" is the key
            // column, and lower-casing ignores the type's letter case.
            while (query.next())
                columns << QStringLiteral("%1 %2 %3").arg(query.value(1).toString(), query.value(2).toString().toLower(),
                                                          query.value(5).toString());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("schema"));
        QCOMPARE(columns, (QStringList{QStringLiteral("course_id varchar 1"), QStringLiteral("pos integer 0")}));
    }

    // Unopened, every call is a plain false; a folder that cannot hold the file never opens.
    void notOpened()
    {
        ReplayRecord idle;
        QHash<QString, ReplayRecord::Record> out;
        QVERIFY(!idle.GetRecords(out));
        QVERIFY(!idle.AddRecord({QStringLiteral("a"), 1}));
        QVERIFY(!idle.UpdateRecord({QStringLiteral("a"), 1}));
        QVERIFY(!idle.SaveRecord({QStringLiteral("a"), 1}));
        QVERIFY(!idle.DeleteRecord(QStringLiteral("a")));

        // A plain file stands where the folder should be, so no database can be created beneath
        // it.
        const QString notAFolder = QDir(m_dir).filePath(QStringLiteral("plainfile"));
        QFile file(notAFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ReplayRecord broken;
        QVERIFY(!broken.Init(notAFolder));
        QVERIFY(!broken.isOpened());
        QVERIFY(!broken.SaveRecord({QStringLiteral("a"), 1}));
        // The connection went with the failure: a good store opens after it.
        ReplayRecord good;
        QVERIFY(good.Init(m_dir));
    }

    // Without a folder the store follows the signed-in user's replay folder.
    void userReplayFolder()
    {
        QVERIFY(VX::UserConfig::CreateInstance(QStringLiteral("13900000000")));
        // Fetched while the instance exists, because the rows are read after it has been
        // destroyed.
        const QString dir = VX::UserConfig::GetInstance()->GetReplayDir();
        {
            ReplayRecord store;
            QVERIFY(store.Init());
            QVERIFY(store.SaveRecord({QStringLiteral("u1"), 3}));
        }
        VX::UserConfig::DestroyInstance();
        QCOMPARE(readRows(dir).pos.value(QStringLiteral("u1")), 3);
        // With the user's configuration gone there is no folder to follow, so Init without an
        // argument must fail.
        ReplayRecord nobody;
        QVERIFY(!nobody.Init());
    }
};

VX_TEST_MAIN(TestReplayRecord)
#include "tst_replayrecord.moc"
