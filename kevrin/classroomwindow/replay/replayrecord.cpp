/*
 * Keeps one position per course in an SQLite table, with a copy of the rows in m_cache. Init opens
 * the database, creates the table if needed and loads the cache; until it has succeeded, the
 * record methods return false. Writes go to the database first and reach the cache only when the
 * statement worked, while reads are answered from the cache alone.
 */
#include "kevrin/classroomwindow/replay/replayrecord.h"

#include "base/constants.h"
#include "base/logfront.h"
#include "kevrin/settings/userconfig.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace VX {

namespace {

// The name is shared by the whole process, so only one opened ReplayRecord should exist at a time:
// a second addDatabase with this name replaces the first connection.
const QString kConnection = QStringLiteral("replay_record");
const QString kCourseIdColumn = QStringLiteral("course_id");
const QString kPosColumn = QStringLiteral("pos");
// Another program's write waits this long before a statement fails.
constexpr int kBusyTimeoutMs = 5000;

QString recordText(const ReplayRecord::Record& record)
{
    // The two parts are formatted separately, so a "%1" inside a course id is not taken for the
    // position's placeholder.
    return QStringLiteral("record.course_id=%1").arg(record.course_id) + QStringLiteral(",") +
           QStringLiteral("record.pos=%1").arg(record.pos);
}

} // namespace

ReplayRecord::ReplayRecord(QObject* parent) : QObject(parent) {}

ReplayRecord::~ReplayRecord()
{
    if (!m_opened)
        return;
    {
        // The block ends the life of `db` before removeDatabase(), which needs every handle to the
        // connection gone. The false argument keeps Qt from opening the database just to close it.
        QSqlDatabase db = QSqlDatabase::database(kConnection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(kConnection);
}

bool ReplayRecord::Init()
{
    UserConfig* user = UserConfig::GetInstance();
    if (!user) {
        VXLOG_WARNING("no signed-in user: no replay folder");
        return false;
    }
    return Init(user->GetReplayDir());
}

bool ReplayRecord::Init(const QString& replayDir)
{
    const QString path = QDir(replayDir).filePath(ReplayRecordTableName);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        if (!db.isValid()) {
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(kConnection);
            return false;
        }
        db.setDatabaseName(path);
        // Connect options take effect at open(), so they have to be set before it.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        bool failed = false;
        if (!db.open()) {
            VXLOG_CRITICAL(QStringLiteral("Cann't open replay record database, ") + db.lastError().driverText());
            failed = true;
        } else {
            QSqlQuery create(db);
            // The primary key makes a second plain insert for the same course fail, and gives
            // SaveRecord's conflict clause the unique column it needs.
            if (!create.exec(QStringLiteral("create table if not exists %1(%2 varchar PRIMARY KEY, %3 integer)")
                                 .arg(ReplayRecordTableName, kCourseIdColumn, kPosColumn))) {
                VXLOG_CRITICAL(create.lastError().driverText());
                failed = true;
            }
        }
        if (!failed) {
            QSqlQuery select(db);
            if (select.exec(QStringLiteral("select * from %1").arg(ReplayRecordTableName))) {
                while (select.next()) {
                    Record record;
                    record.course_id = select.value(kCourseIdColumn).toString();
                    record.pos = select.value(kPosColumn).toInt();
                    m_cache.insert(record.course_id, record);
                }
            } else {
                VXLOG_CRITICAL(select.lastError().driverText());
            }
        }
        if (failed) {
            db.close();
            // Assigning an empty handle drops the hold on the connection, so that removeDatabase()
            // can run while `db` is still in scope. The queries have already gone with their own
            // blocks.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(kConnection);
            return false;
        }
    }
    m_opened = true;
    return true;
}

bool ReplayRecord::AddRecord(const Record& record)
{
    if (!m_opened)
        return false;
    QSqlQuery query(QSqlDatabase::database(kConnection, false));
    // There is no column list, so the values must be bound in the table's order, course id then
    // position. If the course already has a row, the insert fails and false comes back.
    query.prepare(QStringLiteral("insert into %1 values(?, ?)").arg(ReplayRecordTableName));
    query.addBindValue(record.course_id);
    query.addBindValue(record.pos);
    if (!query.exec()) {
        VXLOG_CRITICAL(QStringLiteral("Insert replay record failed, reason:") + query.lastError().driverText());
        return false;
    }
    m_cache.insert(record.course_id, record);
    VXLOG_INFO(QStringLiteral("Add one replay record") + QStringLiteral(":") + recordText(record));
    return true;
}

bool ReplayRecord::UpdateRecord(const Record& record)
{
    if (!m_opened)
        return false;
    // Bound like the insert: a course id with quotes stays data.
    QSqlQuery query(QSqlDatabase::database(kConnection, false));
    query.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                      .arg(ReplayRecordTableName, kPosColumn, kCourseIdColumn));
    // Position first here, unlike in the insert: placeholders are filled from left to right.
    query.addBindValue(record.pos);
    query.addBindValue(record.course_id);
    if (!query.exec()) {
        VXLOG_CRITICAL(QStringLiteral("Update replay record failed, course_id: ") + record.course_id +
                    QStringLiteral(", error: ") + query.lastError().driverText());
        return false;
    }
    m_cache.insert(record.course_id, record);
    VXLOG_INFO(QStringLiteral("Update one replay record") + QStringLiteral(":") + recordText(record));
    return true;
}

bool ReplayRecord::DeleteRecord(const QString& course_id)
{
    if (!m_opened)
        return false;
    QSqlQuery query(QSqlDatabase::database(kConnection, false));
    query.prepare(QStringLiteral("delete from %1 where %2 = ?").arg(ReplayRecordTableName, kCourseIdColumn));
    query.addBindValue(course_id);
    // Deleting a course that has no row is not an SQL error, so true comes back for it too.
    if (!query.exec()) {
        VXLOG_INFO(QStringLiteral("Delete replay record failed") + QStringLiteral(":") +
                   QStringLiteral("course_id=%1").arg(course_id) + QStringLiteral(",") +
                   QStringLiteral("query.lastError().driverText()=%1").arg(query.lastError().driverText()));
        return false;
    }
    m_cache.remove(course_id);
    VXLOG_INFO(QStringLiteral("Delete one replay record") + QStringLiteral(":") +
               QStringLiteral("course_id=%1").arg(course_id));
    return true;
}

bool ReplayRecord::SaveRecord(const Record& record)
{
    if (!m_opened)
        return false;
    // One statement, so the row is there once whether or not this object knew of it.
    QSqlQuery query(QSqlDatabase::database(kConnection, false));
    // `excluded` is the row that could not be inserted: with 120 stored and 300 passed in, the
    // conflict turns the insert into an update and pos becomes 300.
    query.prepare(QStringLiteral("insert into %1(%2, %3) values(?, ?) on conflict(%2) do update set %3 = excluded.%3")
                      .arg(ReplayRecordTableName, kCourseIdColumn, kPosColumn));
    query.addBindValue(record.course_id);
    query.addBindValue(record.pos);
    if (!query.exec()) {
        VXLOG_CRITICAL(QStringLiteral("Save replay record failed, course_id: ") + record.course_id +
                    QStringLiteral(", error: ") + query.lastError().driverText());
        return false;
    }
    // Looked up before the insert below, after which it would always be true; it only picks the
    // log wording.
    const bool known = m_cache.contains(record.course_id);
    m_cache.insert(record.course_id, record);
    VXLOG_INFO((known ? QStringLiteral("Update one replay record") : QStringLiteral("Add one replay record")) +
               QStringLiteral(":") + recordText(record));
    return true;
}

bool ReplayRecord::GetRecords(QHash<QString, Record>& out) const
{
    if (!m_opened)
        return false;
    // Replaces whatever `out` held. Rows that another program wrote after Init are not in it.
    out = m_cache;
    return true;
}

} // namespace VX
