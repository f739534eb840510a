/*
 * Keeps a list of files to upload, one row per added file, in an SQLite database reached through
 * one named Qt connection. Init opens the connection and creates or extends the table, and the
 * methods that read or change rows refuse to run until it has succeeded. AddLogFile builds a row
 * from the path and the identity set beforehand, then AddRecord inserts it. Later changes and
 * deletions find rows by file path, not by row id. Close, which the destructor also calls, ends
 * the connection and lets Init run again.
 */
#include "base/loguploadrecord.h"

#include "base/constants.h"
#include "base/logfront.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVariant>

namespace VX {

namespace {

const QString kNoAccount = QStringLiteral("88888888");
// The uploader writes the same file; a statement waits this long for its lock.
const int kBusyTimeoutMs = 5000;

QSqlDatabase database() { return QSqlDatabase::database(LogUploadConnectionName, false); }

// AddRecord inserts by position, so the column order here and its bind order have to change
// together. The upload name stands last because Init's ALTER TABLE appends it there in older
// tables, which gives both kinds of table the same layout.
QString createStatement()
{
    return QStringLiteral("create table if not exists %1(%2 INTEGER PRIMARY KEY autoincrement,%3 varchar, "
                          "%4 varchar, %5 varchar,%6 varchar, %7 varchar, %8 varchar, %9 varchar,%10 varchar, "
                          "%11 varchar, %12 varchar, %13 varchar,%14 varchar, %15 varchar, %16 integer,%17 varchar)")
        .arg(LogUploadTableName, LogUploadColumnId, LogUploadColumnLogType, LogUploadColumnCreateTime,
             LogUploadColumnPlatform, LogUploadColumnKey, LogUploadColumnV1, LogUploadColumnV2,
             LogUploadColumnUid)
        .arg(LogUploadColumnUserName, LogUploadColumnUserPhoneNum, LogUploadColumnSystem,
             LogUploadColumnVersion, LogUploadColumnModel, LogUploadColumnFilePath, LogUploadColumnFlag,
             LogUploadColumnFileName);
}

} // namespace

LogUploadRecord::LogUploadRecord() = default;

LogUploadRecord::~LogUploadRecord() { Close(); }

void LogUploadRecord::SetEnvName(const QString& envName) { m_envName = envName; }
void LogUploadRecord::SetFilePrefix(const QString& prefix) { m_filePrefix = prefix; }
void LogUploadRecord::SetVersion(const QString& version) { m_version = version; }

void LogUploadRecord::SetUserInfo(unsigned int uid, const QString& account, const QString& userName)
{
    m_uid = uid;
    m_account = account;
    m_userName = userName;
}

// AppDataLocation normally contains the organization and application names, so two programs reach
// the same file only when both names agree.
QString LogUploadRecord::DatabasePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QDir::separator()
        + QStringLiteral("log") + QDir::separator() + QStringLiteral("upload_info");
}

// The log folder has to exist beforehand: SQLite creates a missing database file but not its
// folder. Each failure path removes the connection again, so a later call starts from nothing.
bool LogUploadRecord::Init()
{
    if (m_opened)
        return true;
    const QString path = DatabasePath();
    {
        // The connection name is the same for every object of this class, and adding it again
        // replaces the earlier connection, so only one object in a process may be open at a time.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), LogUploadConnectionName);
        if (!db.isValid()) {
            VXLOG_CRITICAL("Cann't add log upload database", db.lastError().text());
            // removeDatabase expects no live QSqlDatabase or query on the connection, so the local
            // handle is emptied first.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(LogUploadConnectionName);
            return false;
        }
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        if (!db.open()) {
            VXLOG_CRITICAL("Cann't open log upload database", db.lastError().text());
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(LogUploadConnectionName);
            return false;
        }
        QSqlQuery create(db);
        if (!create.exec(createStatement())) {
            // The text is copied out first because replacing the query loses its error. The query
            // then goes before the connection it still refers to.
            const QString error = create.lastError().driverText();
            create = QSqlQuery();
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(LogUploadConnectionName);
            VXLOG_CRITICAL("Create log upload table failed,", error);
            return false;
        }
        // Tables from older versions lack the upload name; this fails harmlessly when it is there.
        QSqlQuery alter(db);
        alter.exec(QStringLiteral("ALTER  TABLE   %1  ADD COLUMN  %2 varchar;")
                       .arg(LogUploadTableName, LogUploadColumnFileName));
    }
    m_opened = true;
    return true;
}

void LogUploadRecord::Close()
{
    if (!m_opened)
        return;
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(LogUploadConnectionName);
    m_opened = false;
}

// A backslash wins even when a slash follows it: "C:\logs\a.txt" gives "a.txt", but
// "C:\logs/a.txt" gives "logs/a.txt". A path that ends in the chosen separator gives an empty
// name.
QString LogUploadRecord::FileNameFromPath(const QString& path)
{
    const int backslash = path.lastIndexOf(QLatin1Char('\\'));
    if (backslash >= 0)
        return path.mid(backslash + 1);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        return path.mid(slash + 1);
    return path;
}

QString LogUploadRecord::CreateTimeText(const QString& path)
{
    const QFileInfo info(path);
    QDateTime created = info.birthTime();
    // Not every file system records a birth time. A missing file has neither time, which leaves -1
    // below.
    if (!created.isValid())
        created = info.metadataChangeTime();
    const qint64 seconds = created.isValid() ? created.toSecsSinceEpoch() : -1;
    // The result has to fit 32 unsigned bits: 1700000000 passes through as it is, while -1 and
    // 4294967296 both give the fallback text, the largest 32-bit value.
    if (seconds < 0 || seconds > qint64(0xFFFFFFFFu))
        return QStringLiteral("4294967295");
    return QString::number(quint32(seconds));
}

// Reads the file's times from disk, so it belongs before the file is moved or deleted; a missing
// file still gives a row, with the fallback time.
LogUploadRecord::UploadRecord LogUploadRecord::MakeRecord(const QString& path, int logType, int flag,
                                                          const QString& fileName) const
{
    UploadRecord record;
    record.logType = QString::number(logType);
    record.createTime = CreateTimeText(path);
    record.platform = QStringLiteral("PC");
    record.key = m_filePrefix;
    record.v1 = m_orderId;
    record.v2 = m_envName;
    record.uid = QString::number(m_uid);
    record.userName = m_userName;
    record.userPhoneNum = m_account;
    record.system = QSysInfo::prettyProductName();
    record.version = m_version;
    record.model = QSysInfo::currentCpuArchitecture();
    record.filePath = path;
    record.flag = flag;
    record.fileName = fileName.isEmpty() ? FileNameFromPath(path) : fileName;
    return record;
}

bool LogUploadRecord::AddLogFile(const QString& path, int logType, int flag, const QString& fileName)
{
    // With no account set, only dumps (11) and crash reports (16) are taken; a text log (4)
    // returns false without a log line.
    if (m_account.isEmpty()) {
        if (logType != LogTypeDump && logType != LogTypeCrashReport)
            return false;
        // Has to happen before MakeRecord, which copies m_account into the row. The value stays in
        // the member until SetUserInfo replaces it.
        m_account = kNoAccount;
    }
    return AddRecord(MakeRecord(path, logType, flag, fileName));
}

bool LogUploadRecord::AddRecord(const UploadRecord& uploadRecord)
{
    const UploadRecord& record = uploadRecord;
    if (!m_opened) {
        VXLOG_CRITICAL("Insert log record failed, store not open", record.filePath);
        return false;
    }
    QSqlQuery query(database());
    // No column list is given, so the sixteen values must match the table's columns in number and
    // order.
    query.prepare(QStringLiteral("insert into %1 values(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,?)")
                      .arg(LogUploadTableName));
    // A null for the integer primary key makes SQLite assign the id.
    query.bindValue(0, QVariant());
    query.bindValue(1, record.logType);
    query.bindValue(2, record.createTime);
    query.bindValue(3, record.platform);
    query.bindValue(4, record.key);
    query.bindValue(5, record.v1);
    query.bindValue(6, record.v2);
    query.bindValue(7, record.uid);
    query.bindValue(8, record.userName);
    query.bindValue(9, record.userPhoneNum);
    query.bindValue(10, record.system);
    query.bindValue(11, record.version);
    query.bindValue(12, record.model);
    query.bindValue(13, record.filePath);
    // Flag comes before file name, as in the table; the struct declares them the other way round.
    query.bindValue(14, record.flag);
    query.bindValue(15, record.fileName);
    if (!query.exec()) {
        VXLOG_CRITICAL("Insert log record failed", query.lastError().driverText());
        return false;
    }
    VXLOG_INFO("Add one upload record", uploadRecord.filePath);
    return true;
}

// Removes every row with exactly this path. True means the statement ran, also when no row
// matched.
bool LogUploadRecord::DeleteRecord(const QString& filePath)
{
    const QString& path = filePath;
    if (!m_opened)
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("delete from %1 where %2 = ?").arg(LogUploadTableName, LogUploadColumnFilePath));
    query.addBindValue(path);
    if (!query.exec()) {
        VXLOG_CRITICAL(QStringLiteral("Delete record failed, filePath: ") + path + QStringLiteral(", error: ")
                       + query.lastError().driverText());
        return false;
    }
    VXLOG_INFO("Delete record  succeed. ", filePath);
    return true;
}

// Appends to the caller's vector without clearing it, so entries already there stay and are
// counted in the last log line. Rows come in no promised order, since the query asks for none.
bool LogUploadRecord::GetRecord(QVector<UploadRecord>& vecUploadRecord)
{
    if (!m_opened)
        return false;
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("select * from %1").arg(LogUploadTableName))) {
        VXLOG_CRITICAL("Select log records failed", query.lastError().driverText());
        return false;
    }
    VXLOG_INFO("vecUploadRecord start------------------");
    while (query.next()) {
        UploadRecord record;
        record.logType = query.value(LogUploadColumnLogType).toString();
        record.createTime = query.value(LogUploadColumnCreateTime).toString();
        record.platform = query.value(LogUploadColumnPlatform).toString();
        record.key = query.value(LogUploadColumnKey).toString();
        record.v1 = query.value(LogUploadColumnV1).toString();
        record.v2 = query.value(LogUploadColumnV2).toString();
        record.uid = query.value(LogUploadColumnUid).toString();
        record.userName = query.value(LogUploadColumnUserName).toString();
        record.userPhoneNum = query.value(LogUploadColumnUserPhoneNum).toString();
        record.system = query.value(LogUploadColumnSystem).toString();
        record.version = query.value(LogUploadColumnVersion).toString();
        record.model = query.value(LogUploadColumnModel).toString();
        record.filePath = query.value(LogUploadColumnFilePath).toString();
        record.flag = query.value(LogUploadColumnFlag).toInt();
        record.fileName = query.value(LogUploadColumnFileName).toString();
        vecUploadRecord.append(record);
    }
    VXLOG_INFO("vecUploadRecord end------------------ ", vecUploadRecord.count());
    return true;
}

// Sets the flag on all rows with this path; a path with no row still returns true.
bool LogUploadRecord::UpdateRecordFlag(const QString& file_path, int flag)
{
    if (!m_opened)
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                      .arg(LogUploadTableName, LogUploadColumnFlag, LogUploadColumnFilePath));
    query.addBindValue(flag);
    query.addBindValue(file_path);
    if (!query.exec()) {
        VXLOG_CRITICAL("UpdateRecordFlag failed", file_path, query.lastError().driverText());
        return false;
    }
    VXLOG_INFO("UpdateRecordFlag succeed", file_path, flag);
    return true;
}

bool LogUploadRecord::UpdateRecordOrderId(const QString& file_path, const QString& order_id)
{
    if (!m_opened)
        return false;
    QSqlQuery query(database());
    query.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?")
                      .arg(LogUploadTableName, LogUploadColumnV1, LogUploadColumnFilePath));
    query.addBindValue(order_id);
    query.addBindValue(file_path);
    if (!query.exec()) {
        VXLOG_CRITICAL("UpdateRecordOrderId failed", file_path, query.lastError().driverText());
        return false;
    }
    VXLOG_INFO("UpdateRecordOrderId succeed", file_path, order_id);
    return true;
}

void LogUploadRecord::MarkPendingReady()
{
    // GetRecord copies the whole list first, so its query is finished before the first update
    // writes to the same table.
    QVector<UploadRecord> records;
    if (!GetRecord(records))
        return;
    for (const UploadRecord& record : records) {
        // The update goes by path, so another row with the same path gets FlagReady too. A failed
        // update does not stop the loop.
        if (record.flag == FlagPending)
            UpdateRecordFlag(record.filePath, FlagReady);
    }
}

} // namespace VX
