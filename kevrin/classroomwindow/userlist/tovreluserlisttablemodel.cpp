/*
 * Fetches the roster of the current course and serves it as a flat table with display, filter and
 * sort data. A refresh empties the table at once and sends one request; the answer is parsed,
 * reduced to the wanted members and put in under a model reset. Sort keys are worked out once per
 * answer and handed out through the proxy's sort roles. The header also supplies filter icons and
 * remembers which columns have an active filter.
 */
#include "kevrin/classroomwindow/userlist/tovreluserlisttablemodel.h"

#include "base/locale.h"
#include "base/logfront.h"
#include "base/systeminfo.h"
#include "common/core/ppinyinengine.h"
#include "kevrin/http/coursehttphelper.h"
#include "kevrin/model/course/pcoursemanager.h"

#include <QColor>
#include <QFont>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace {

// One key per column, in column order. headerData indexes this up to ColumnCount - 1, so a new
// column needs its key here or the read runs past the end.
const char* const kHeaderKeys[] = {"IDS_GROUPNAME",    "IDS_STUDENT_NAME", "IDS_ONLINE_STATUS",
                                   "IDS_SYSTEM_TYPE",  "IDS_DEVICE_BRAND", "IDS_DEVICE_TYPE",
                                   "IDS_SYSTEM_INFO",  "IDS_NET_TYPE",     "IDS_VERSION_NUM"};

QString text(const char* key)
{
    return VX::Locale::GetInstance()->GetStringFromID(QString::fromLatin1(key));
}

// Stands in for empty values on display only; the filter roles return the raw value.
QString orDash(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("--") : value;
}

QString jsonText(const QJsonObject& obj)
{
    return QString::fromUtf8(QJsonDocument(obj).toJson(QJsonDocument::Compact));
}

void logMissing(const QString& key, const QString& where, const QJsonObject& obj)
{
    VXLOG_INFO(QStringLiteral("json has no key=%1:%2=%3").arg(key, where, jsonText(obj)));
}

// Numbers only; anything else reads 0.
int readInt(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The range is checked before the cast because converting an out-of-range double to int is
    // undefined. Fractions are cut off: 2.7 gives 2.
    if (!std::isfinite(d) || d < -2147483648.0 || d > 2147483647.0)
        return 0;
    return int(d);
}

// An unsigned 32-bit whole number, else 0.
quint32 readUid(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // The floor test turns away fractions such as 1.5. The largest accepted value is 4294967295;
    // one more gives 0.
    if (!std::isfinite(d) || std::floor(d) != d || d < 0 || d > 4294967295.0)
        return 0;
    return quint32(d);
}

// A value of another type counts as empty, without conversion: the number 5 does not become "5".
QString readText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}

// Must agree with the columns that return a filter key and filter text in data().
bool isFilterable(int section)
{
    return section == TovrelUserListTableModel::ColumnGroup || section == TovrelUserListTableModel::ColumnOnline;
}

} // namespace

TovrelUserListTableModel::TovrelUserListTableModel(QObject* parent)
    : QAbstractTableModel(parent), m_courseApi(new VX::CourseHttpHelper(this))
{
    connect(m_courseApi, &VX::CourseHttpHelper::sigRequestStudensFinished, this,
            &TovrelUserListTableModel::onRequestStudensFinished);
}

// A call during a running request does nothing. Otherwise the old rows go at once, so the table is
// empty until the answer comes and stays empty if the request fails.
void TovrelUserListTableModel::refreshData()
{
    VXLOG_TRACE_FUNC();
    if (m_requesting)
        return;
    // Without a current course there is nothing to ask for: an empty roster.
    const QSharedPointer<PCourse> course = PCourseManager::getInstance()->getCurrentCourse();
    const QString courseId = course ? course->getInfo().course_id : QString();
    if (!courseId.isEmpty()) {
        // Cleared only in onRequestStudensFinished, for success and failure alike; until then no
        // new request can start.
        m_requesting = true;
        m_courseApi->requestStudens(courseId);
    } else {
        VXLOG_INFO(QStringLiteral("no current course, no request"));
    }
    beginResetModel();
    m_students.resize(0);
    emit sigNumberChanged(0, 0);
    endResetModel();
}

// Fills info from one member object. A missing key is logged, clears ok and leaves the field at
// its default; a key with the wrong type gives 0 or an empty string and does not touch ok. ok is
// never set to true here, so the caller has to do that first.
void TovrelUserListTableModel::parseStudenInfo(const QJsonObject& obj, StudentInfo& info, bool& ok)
{
    auto textKey = [&](const char* key, QString& field) {
        const QString name = QString::fromLatin1(key);
        if (obj.contains(name)) {
            field = readText(obj.value(name));
        } else {
            ok = false;
            logMissing(name, QStringLiteral("jsonObj"), obj);
        }
    };
    auto intKey = [&](const char* key, int& field) {
        const QString name = QString::fromLatin1(key);
        if (obj.contains(name)) {
            field = readInt(obj.value(name));
        } else {
            ok = false;
            logMissing(name, QStringLiteral("jsonObj"), obj);
        }
    };
    textKey("class_group_name", info.groupName);
    textKey("name", info.name);
    intKey("is_online", info.isOnline);
    intKey("identity", info.identity);
    if (obj.contains(QLatin1String("uid"))) {
        info.uid = readUid(obj.value(QLatin1String("uid")));
    } else {
        ok = false;
        logMissing(QStringLiteral("uid"), QStringLiteral("jsonObj"), obj);
    }

    // A missing or non-object device_info becomes an empty object, so all seven device keys below
    // are then reported missing.
    const QJsonObject dev = obj.value(QLatin1String("device_info")).toObject();
    auto devText = [&](const char* key, QString& field) {
        const QString name = QString::fromLatin1(key);
        if (dev.contains(name)) {
            field = readText(dev.value(name));
        } else {
            ok = false;
            logMissing(name, QStringLiteral("devObj"), dev);
        }
    };
    auto devInt = [&](const char* key, int& field) {
        const QString name = QString::fromLatin1(key);
        if (dev.contains(name)) {
            field = readInt(dev.value(name));
        } else {
            ok = false;
            logMissing(name, QStringLiteral("devObj"), dev);
        }
    };
    devText("brand", info.brand);
    devText("model", info.model);
    devText("ver", info.version);
    devText("sys_ver", info.sysVer);
    devInt("sys_type", info.sysType);
    devInt("net_type", info.netType);
    devInt("client_type", info.clientType);
}

void TovrelUserListTableModel::onRequestStudensFinished(bool ok, const QByteArray& data)
{
    // Comes before the failure check; otherwise one failed request would block every later
    // refresh.
    m_requesting = false;
    if (!ok)
        return;
    beginResetModel();
    // Malformed JSON or a missing members key falls through these calls to an empty array, which
    // gives an empty table and counts of 0 rather than an error.
    const QJsonArray members = QJsonDocument::fromJson(data).object().value(QLatin1String("members")).toArray();
    VXLOG_INFO(QStringLiteral("memberArray.count()=%1").arg(members.count()));
    m_students.resize(0);
    int online = 0;
    PPinYinEngine* pinyin = PPinYinEngine::getInstance();
    for (const QJsonValue& member : members) {
        const QJsonObject obj = member.toObject();
        VXLOG_INFO(QStringLiteral("member=%1").arg(jsonText(obj)));
        StudentInfo info;
        bool parsed = true;
        parseStudenInfo(obj, info, parsed);
        // An incomplete entry is logged but not dropped; it goes through the same identity check
        // as the others.
        if (!parsed)
            VXLOG_INFO(QStringLiteral("obj.name=%1,obj.uid=%2").arg(info.name).arg(info.uid));
        // Entries with any other identity are neither listed nor counted, so the totals sent below
        // cover just the rows shown.
        if (info.identity != 6)
            continue;
        if (info.isOnline == 1)
            ++online;
        // "a" sorts before "b", which puts online members first in ascending order. Any isOnline
        // other than 1 counts as offline.
        const QString bucket = info.isOnline == 1 ? QStringLiteral("a") : QStringLiteral("b");
        info.sortKeys.append(qMakePair(QVariant(bucket), QVariant(bucket)));
        // Adds one pair per character, its pinyin and the character itself, after the online
        // bucket; a name of two characters thus ends with three pairs.
        for (const QChar ch : qAsConst(info.name)) {
            const QString character(ch);
            info.sortKeys.append(qMakePair(QVariant(pinyin->getPinYin(character)), QVariant(character)));
        }
        // The size before the append is the row number, padded to six digits so that text
        // comparison follows number order: row 9 gives "000009" and row 10 "000010", whereas "10"
        // alone would sort before "9". This keeps the server's order available as a sort key.
        const QString order = QStringLiteral("000000%1").arg(m_students.size()).right(6);
        info.orderKey.append(qMakePair(QVariant(order), QVariant(order)));
        m_students.append(info);
    }
    endResetModel();
    // Sent after the reset has ended, so a receiver that looks at the model finds the new rows.
    emit sigNumberChanged(online, m_students.size());
}

// Rows have no children, so a valid parent gives 0, as Qt expects of a table model.
int TovrelUserListTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_students.size();
}

int TovrelUserListTableModel::columnCount(const QModelIndex& parent) const
{
    Q_UNUSED(parent);
    return ColumnCount;
}

QVariant TovrelUserListTableModel::data(const QModelIndex& index, int role) const
{
    // Guards against an index kept from before a refresh, whose row may no longer exist.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_students.size())
        return QVariant();
    const StudentInfo& s = m_students.at(index.row());
    const int column = index.column();
    const bool online = s.isOnline == 1;
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case ColumnGroup:
            return orDash(s.groupName);
        case ColumnName:
            return orDash(s.name);
        case ColumnOnline:
            // The bullet is part of the text, so it takes the green or grey of the foreground role
            // along with the word.
            return QStringLiteral("\u2022%1").arg(text(online ? "IDS_ONLINE" : "IDS_OFFLINE"));
        case ColumnTerminal:
            return orDash(VX::sysTypeToString(uint(s.clientType)));
        case ColumnBrand:
            return orDash(s.brand);
        case ColumnModel:
            return orDash(s.model);
        case ColumnSystem:
            return s.sysVer;
        case ColumnNetwork:
            return orDash(VX::netTypeToString(s.netType));
        case ColumnVersion:
            // "2.1" is shown as "V2.1"; the empty case is handled apart so that no lone "V" or
            // "V--" appears.
            return s.version.isEmpty() ? QStringLiteral("--") : QStringLiteral("V") + s.version;
        default:
            return QString();
        }
    case Qt::ToolTipRole:
        if (column == ColumnTerminal)
            return VX::sysTypeToString(uint(s.clientType));
        if (column == ColumnModel)
            return s.model;
        if (column == ColumnSystem)
            return s.sysVer;
        return QString();
    // Keys are what a filter compares: the raw group name, empty for a member without a group, and
    // a bool for the online state, which does not depend on the display language.
    case PSortFilterProxyModel::FilterKeyRole:
        if (column == ColumnGroup)
            return s.groupName;
        if (column == ColumnOnline)
            return online;
        return QString();
    // The readable label that goes with the key above, translated for the online state.
    case PSortFilterProxyModel::FilterTextRole:
        if (column == ColumnGroup)
            return s.groupName;
        if (column == ColumnOnline)
            return text(online ? "IDS_ONLINE" : "IDS_OFFLINE");
        return QString();
    // Both sort roles ignore the column, since the keys belong to the whole row.
    case PSortFilterProxyModel::PrimarySortRole:
        return QVariant::fromValue(s.sortKeys);
    case PSortFilterProxyModel::SecondarySortRole:
        return QVariant::fromValue(s.orderKey);
    case Qt::FontRole: {
        QFont font;
        font.setPixelSize(12);
        return font;
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        return QColor(QStringLiteral("#FFFFFF"));
    case Qt::ForegroundRole:
        if (column == ColumnOnline)
            return QColor(online ? QStringLiteral("#55C567") : QStringLiteral("#999999"));
        return QColor(QStringLiteral("#333333"));
    default:
        return QString();
    }
}

QVariant TovrelUserListTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers are left to Qt, which numbers them from 1.
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        if (section >= 0 && section < ColumnCount)
            return text(kHeaderKeys[section]);
        break;
    // The roles from UserRole + 1 to + 8 are an agreement with whoever paints the header, so their
    // numbers must change on both sides together. Columns without a filter return an empty icon
    // path.
    case Qt::UserRole + 4: // filterable
        return isFilterable(section);
    case Qt::UserRole + 1:
        return isFilterable(section) ? QStringLiteral(":/Image/UserList/filter_no_nor.png") : QString();
    case Qt::UserRole + 2:
    case Qt::UserRole + 3:
        return isFilterable(section) ? QStringLiteral(":/Image/UserList/filter_no_hover.png") : QString();
    case Qt::UserRole + 6:
        return isFilterable(section) ? QStringLiteral(":/Image/UserList/filter_has_nor.png") : QString();
    case Qt::UserRole + 7:
    case Qt::UserRole + 8:
        return isFilterable(section) ? QStringLiteral(":/Image/UserList/filter_has_hover.png") : QString();
    case Qt::BackgroundRole:
        return QColor(QStringLiteral("#F0F0F0"));
    // A section that was never set counts as not filtered.
    case Qt::UserRole + 5: // a filter is active
        return m_filterState.value(section, false);
    default:
        break;
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// Stores the active-filter flag per section for headerData to return. A refresh does not clear
// these flags, so they outlive the rows they were set for.
bool TovrelUserListTableModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                                             int role)
{
    if (role == Qt::UserRole + 5) {
        VXLOG_INFO(QStringLiteral("section=%1,role=%2,value=%3")
                       .arg(section)
                       .arg(role)
                       .arg(VX::logValueToString(value)));
        m_filterState.insert(section, value.toBool());
    }
    return QAbstractTableModel::setHeaderData(section, orientation, value, role);
}
