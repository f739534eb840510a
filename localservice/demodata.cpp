/*
 * Loads the demo accounts, courses and push scenarios from JSON, checks them against each other,
 * and answers lookups and class times from them. load() hands the bytes to parse(), which reads
 * each object through a Reader and stops with a message naming the place of the first fault.
 * Classes held earlier are laid over the parsed courses by applyHeldClasses(), from a record that
 * withClassEnded() extends when a class ends. Lookups return pointers into the stored lists, so
 * they must not be kept across a parse() or applyHeldClasses().
 */
#include "localservice/demodata.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <climits>
#include <cmath>

namespace LocalService {

namespace {

// Checked before the file is read, so an oversized file is never taken into memory.
constexpr qint64 kMaxDataFileSize = 4 * 1024 * 1024;

// Reads the fields of one object; the first fault wins and names its place.
class Reader {
public:
    // All readers of one parse share the caller's error string, which must outlive them. A fault
    // found by a nested reader therefore makes the outer reader's ok() false too.
    Reader(const QJsonObject& object, QString where, QString* error)
        : m_object(object), m_where(std::move(where)), m_error(error)
    {
    }

    bool ok() const { return m_error->isEmpty(); }
    bool has(const char* key) const { return m_object.contains(QLatin1String(key)); }

    // Like the other getters, this returns a harmless default after a fault, so a caller can read
    // a whole object and ask ok() once at the end.
    QJsonObject object(const char* key)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isObject())
            fail(key, "an object");
        return v.toObject();
    }

    // "HH:mm" as minutes of the day; -1 after a fault.
    int timeOfDay(const char* key)
    {
        static const QRegularExpression pattern(QStringLiteral("^([01][0-9]|2[0-3]):([0-5][0-9])$"));
        const QRegularExpressionMatch match = pattern.match(text(key));
        // For a missing or empty value text() has already noted its own fault, and that message
        // stays.
        if (!match.hasMatch()) {
            fail(key, "a time of day \"HH:mm\"");
            return -1;
        }
        // "08:30" gives 8 * 60 + 30 = 510; the largest result is 1439, for "23:59".
        return match.captured(1).toInt() * 60 + match.captured(2).toInt();
    }

    QString text(const char* key, bool allowEmpty = false)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isString() || (!allowEmpty && v.toString().isEmpty()))
            fail(key, allowEmpty ? "a string" : "a non-empty string");
        return v.toString();
    }

    // Both bounds are inclusive. After a fault the result is 0 even where 0 is outside the range,
    // so it must not be used before ok() has been checked.
    double number(const char* key, double low, double high)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        const double d = v.toDouble(std::nan(""));
        // JSON numbers arrive as doubles, so a fraction such as 1.5 is caught by comparing the
        // value with its floor.
        if (!v.isDouble() || std::floor(d) != d || d < low || d > high) {
            // The formatted text is a temporary that lives until fail() returns, which is enough
            // because fail() copies it into the message.
            fail(key, qPrintable(QStringLiteral("a whole number from %1 to %2").arg(low, 0, 'f', 0).arg(high, 0, 'f', 0)));
            return 0;
        }
        return d;
    }

    // Zero is accepted just for fields where it means that nobody is set, such as a course without
    // an assistant.
    quint32 uid(const char* key, bool allowZero = false)
    {
        return static_cast<quint32>(number(key, allowZero ? 0 : 1, 4294967295.0));
    }

    bool flag(const char* key)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isBool())
            fail(key, "true or false");
        return v.toBool();
    }

    QJsonArray array(const char* key)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (!v.isArray())
            fail(key, "an array");
        return v.toArray();
    }

    // Stops at the first bad entry. Repeated ids pass here; parse() looks for them where they
    // matter.
    QVector<quint32> uids(const char* key)
    {
        QVector<quint32> out;
        const QJsonArray list = array(key);
        for (const QJsonValue& v : list) {
            const double d = v.toDouble(-1);
            if (!v.isDouble() || std::floor(d) != d || d < 1 || d > 4294967295.0) {
                fail(key, "an array of user ids");
                break;
            }
            out.append(static_cast<quint32>(d));
        }
        return out;
    }

    void fail(const char* key, const char* what)
    {
        // A typical message reads: accounts[2]: "phone" must be a non-empty string.
        if (m_error->isEmpty())
            *m_error = QStringLiteral("%1: \"%2\" must be %3").arg(m_where, QLatin1String(key), QLatin1String(what));
    }

private:
    QJsonObject m_object;
    QString m_where;
    QString* m_error;
};

// Returns false so that a caller can report and leave in one statement. A message that is already
// there is kept.
bool failWith(QString* error, const QString& text)
{
    if (error->isEmpty())
        *error = text;
    return false;
}

} // namespace

QString roleName(Role role)
{
    switch (role) {
    case Role::Teacher: return QStringLiteral("teacher");
    case Role::Assistant: return QStringLiteral("assistant");
    case Role::Student: return QStringLiteral("student");
    }
    // Reached just for a value outside the enumeration.
    return QString();
}

bool DemoCourse::hasMember(quint32 uid) const
{
    // Uid 0 is ruled out first: a course without an assistant stores 0 there, which would
    // otherwise make uid 0 a member.
    return uid != 0 && (uid == teacher || uid == assistant || students.contains(uid));
}

// parse() lets a student be in one group of a course at most, so the first match is the only one.
// Null means the uid is in no group.
const DemoGroup* DemoCourse::groupOf(quint32 uid) const
{
    for (const DemoGroup& group : groups) {
        if (group.members.contains(uid))
            return &group;
    }
    return nullptr;
}

bool DemoData::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failWith(error, QStringLiteral("cannot read the demo data %1: %2").arg(path, file.errorString()));
    if (file.size() > kMaxDataFileSize)
        return failWith(error, QStringLiteral("the demo data %1 is larger than %2 bytes").arg(path).arg(kMaxDataFileSize));
    return parse(file.readAll(), error);
}

// Everything is read into local lists first, and the members are replaced after the accounts and
// courses have passed their checks.
bool DemoData::parse(const QByteArray& json, QString* error)
{
    error->clear();
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return failWith(error, QStringLiteral("demo data is not a JSON object: %1 at offset %2")
                                   .arg(parseError.errorString())
                                   .arg(parseError.offset));
    Reader top(doc.object(), QStringLiteral("demo data"), error);
    const QJsonArray accounts = top.array("accounts");
    const QJsonArray courses = top.array("courses");
    // Without both arrays there is nothing to loop over, and the empty defaults would lead to a
    // misleading later message.
    if (!top.ok())
        return false;

    static const QRegularExpression phonePattern(QStringLiteral("^[0-9]{5,20}$"));
    static const QRegularExpression codePattern(QStringLiteral("^[0-9]{7}$"));
    QVector<DemoAccount> parsedAccounts;
    QSet<quint32> uids;
    QSet<QString> phones;
    for (int i = 0; i < accounts.size(); ++i) {
        const QString where = QStringLiteral("accounts[%1]").arg(i);
        if (!accounts[i].isObject())
            return failWith(error, where + QStringLiteral(" must be an object"));
        Reader r(accounts[i].toObject(), where, error);
        DemoAccount a;
        a.uid = r.uid("uid");
        a.phone = r.text("phone");
        a.password = r.text("password");
        a.nickName = r.text("nick_name");
        a.photoUrl = r.text("photo_url", true);
        const QString role = r.text("role");
        if (r.has("monitor"))
            a.monitor = static_cast<int>(r.number("monitor", 0, 1));
        if (r.has("device")) {
            Reader dr(r.object("device"), where + QStringLiteral(".device"), error);
            DemoDevice& device = a.device;
            // Set before the fields are checked, which does no harm: a fault in any of them fails
            // the whole load.
            device.known = true;
            device.brand = dr.text("brand", true);
            device.model = dr.text("model", true);
            device.version = dr.text("ver", true);
            device.sysVer = dr.text("sys_ver", true);
            device.sysType = static_cast<int>(dr.number("sys_type", 0, 7));
            device.netType = static_cast<int>(dr.number("net_type", 0, 7));
            device.clientType = static_cast<int>(dr.number("client_type", 0, 7));
            if (!dr.ok())
                return false;
        }
        if (r.has("score")) {
            // This reader needs no check of its own, because r.ok() below looks at the same error
            // string.
            Reader sr(r.object("score"), where + QStringLiteral(".score"), error);
            DemoScore& score = a.score;
            score.period = static_cast<int>(sr.number("period", 0, INT_MAX));
            // The bound is 2^53 - 1, up to which a double holds every whole number exactly.
            score.rewardItemId = static_cast<qint64>(sr.number("reward_item_id", 0, 9007199254740991.0));
            score.rewardItemName = sr.text("reward_item_name", true);
            score.rewardStatus = static_cast<int>(sr.number("reward_status", 0, 100));
            score.score = static_cast<int>(sr.number("score", 0, 1000000));
            score.targetItemIsSet = sr.flag("target_item_is_set");
            score.maxScore = static_cast<int>(sr.number("max_score", 0, 1000000));
            score.itemUrl = sr.text("item_url", true);
            score.prevMaxScore = static_cast<int>(sr.number("prev_max_score", 0, 1000000));
            score.prevItemUrl = sr.text("prev_item_url", true);
        }
        // The checks below work on the values themselves, so they have to wait until all fields
        // are known to be well formed.
        if (!r.ok())
            return false;
        if (role == QLatin1String("teacher"))
            a.role = Role::Teacher;
        else if (role == QLatin1String("assistant"))
            a.role = Role::Assistant;
        else if (role == QLatin1String("student"))
            a.role = Role::Student;
        else
            return failWith(error, where + QStringLiteral(": \"role\" must be teacher, assistant or student"));
        if (!phonePattern.match(a.phone).hasMatch())
            return failWith(error, where + QStringLiteral(": \"phone\" must be 5 to 20 digits"));
        // Uids and phones are lookup keys, and the lookups return the first match: a second
        // account with the same key could never be found.
        if (uids.contains(a.uid))
            return failWith(error, where + QStringLiteral(": uid %1 appears twice").arg(a.uid));
        if (phones.contains(a.phone))
            return failWith(error, where + QStringLiteral(": phone %1 appears twice").arg(a.phone));
        uids.insert(a.uid);
        phones.insert(a.phone);
        parsedAccounts.append(a);
    }
    // At least one account is required, while the list of courses may be empty.
    if (parsedAccounts.isEmpty())
        return failWith(error, QStringLiteral("demo data: \"accounts\" is empty"));
    // Searches the accounts just parsed, since m_accounts still holds those of an earlier load, if
    // any. When the uid is unknown `out` is left unset, so callers must test the result before
    // they read the role.
    auto roleOf = [&parsedAccounts](quint32 uid, Role* out) {
        for (const DemoAccount& a : parsedAccounts) {
            if (a.uid == uid) {
                *out = a.role;
                return true;
            }
        }
        return false;
    };

    QVector<DemoCourse> parsedCourses;
    QSet<QString> courseIds;
    QSet<quint32> roomIds;
    for (int i = 0; i < courses.size(); ++i) {
        const QString where = QStringLiteral("courses[%1]").arg(i);
        if (!courses[i].isObject())
            return failWith(error, where + QStringLiteral(" must be an object"));
        Reader r(courses[i].toObject(), where, error);
        DemoCourse c;
        c.courseId = r.text("course_id");
        c.courseName = r.text("course_name");
        c.roomId = r.uid("room_id");
        c.teacher = r.uid("teacher");
        c.assistant = r.uid("assistant", true);
        c.students = r.uids("students");
        // A course starts either at a fixed time of a day counted from the epoch's day, or at an
        // offset in minutes from the epoch itself. When "start_time" is present it wins and
        // "start_offset_minutes" is not read.
        if (r.has("start_time")) {
            c.startDays = static_cast<int>(r.number("start_days", -366, 366));
            c.startMinuteOfDay = r.timeOfDay("start_time");
        } else {
            c.startOffsetMinutes = static_cast<int>(r.number("start_offset_minutes", -525600, 525600));
        }
        // At least one minute, so that a parsed course has a span in which it is live.
        c.durationMinutes = static_cast<int>(r.number("duration_minutes", 1, 1440));
        c.invitationCode = r.text("invitation_code");
        c.stageCount = static_cast<int>(r.number("stagecount", 0, 64));
        c.classType = static_cast<int>(r.number("class_type", 0, 100));
        c.classMode = static_cast<int>(r.number("classmode", 0, 100));
        c.allowPraise = r.flag("allow_praise");
        c.praiseTotal = static_cast<int>(r.number("praise_total", 0, 100000));
        if (r.has("can_give_score"))
            c.canGiveScore = static_cast<int>(r.number("can_give_score", 0, 1));
        // An optional path that may also be present and empty.
        if (r.has("mate_net_path"))
            c.mateNetPath = r.text("mate_net_path", true);
        // The array itself is required, but a course without groups may leave it empty.
        const QJsonArray groups = r.array("groups");
        if (!r.ok())
            return false;
        if (courseIds.contains(c.courseId))
            return failWith(error, where + QStringLiteral(": course id %1 appears twice").arg(c.courseId));
        // courseByRoom() returns the first match, so a shared room number would hide the later
        // course.
        if (roomIds.contains(c.roomId))
            return failWith(error, where + QStringLiteral(": room id %1 appears twice").arg(c.roomId));
        if (!codePattern.match(c.invitationCode).hasMatch())
            return failWith(error, where + QStringLiteral(": \"invitation_code\" must be 7 digits"));
        Role role;
        // roleOf() comes first in the condition because `role` has no value until it succeeds.
        if (!roleOf(c.teacher, &role) || role != Role::Teacher)
            return failWith(error, where + QStringLiteral(": teacher %1 is no teacher account").arg(c.teacher));
        // Assistant 0 means the course has none, and then there is no account to check.
        if (c.assistant && (!roleOf(c.assistant, &role) || role != Role::Assistant))
            return failWith(error, where + QStringLiteral(": assistant %1 is no assistant account").arg(c.assistant));
        QSet<quint32> seen;
        for (quint32 uid : c.students) {
            if (!roleOf(uid, &role) || role != Role::Student)
                return failWith(error, where + QStringLiteral(": student %1 is no student account").arg(uid));
            if (seen.contains(uid))
                return failWith(error, where + QStringLiteral(": student %1 appears twice").arg(uid));
            seen.insert(uid);
        }
        // Kept across all groups of the course, so it catches a student in two groups as well as
        // one listed twice in the same group.
        QSet<quint32> grouped;
        for (int g = 0; g < groups.size(); ++g) {
            const QString groupWhere = where + QStringLiteral(".groups[%1]").arg(g);
            if (!groups[g].isObject())
                return failWith(error, groupWhere + QStringLiteral(" must be an object"));
            Reader gr(groups[g].toObject(), groupWhere, error);
            DemoGroup group;
            // The bound is INT_MAX although the field is unsigned, so an id also fits a signed
            // int.
            group.groupId = static_cast<quint32>(gr.number("group_id", 1, INT_MAX));
            group.groupName = gr.text("group_name");
            group.members = gr.uids("members");
            if (!gr.ok())
                return false;
            for (quint32 uid : group.members) {
                if (!c.students.contains(uid) || grouped.contains(uid))
                    return failWith(error, groupWhere + QStringLiteral(": member %1 is no student of the course "
                                                                       "or is in two groups").arg(uid));
                grouped.insert(uid);
            }
            c.groups.append(group);
        }
        courseIds.insert(c.courseId);
        roomIds.insert(c.roomId);
        parsedCourses.append(c);
    }
    // Replaced before the scenarios are read, because parseScenarios() looks up their courses
    // through courseById(), which searches m_courses.
    m_accounts = parsedAccounts;
    m_courses = parsedCourses;
    // Scenarios are optional; clearing them first keeps those of an earlier load from surviving
    // one that has none.
    m_scenarios.clear();
    if (top.has("push_scenarios")) {
        const QJsonObject scenarios = top.object("push_scenarios");
        if (!top.ok() || !parseScenarios(scenarios, error))
            return false;
    }
    return true;
}

// Each key names a scenario and holds its steps in order. A scenario is added once all its steps
// have passed; an empty array gives a scenario without steps.
bool DemoData::parseScenarios(const QJsonObject& scenarios, QString* error)
{
    for (auto it = scenarios.constBegin(); it != scenarios.constEnd(); ++it) {
        const QString where = QStringLiteral("push_scenarios.%1").arg(it.key());
        if (!it.value().isArray())
            return failWith(error, where + QStringLiteral(" must be an array"));
        const QJsonArray steps = it.value().toArray();
        QVector<DemoPushStep> parsed;
        for (int i = 0; i < steps.size(); ++i) {
            const QString stepWhere = where + QStringLiteral("[%1]").arg(i);
            if (!steps[i].isObject())
                return failWith(error, stepWhere + QStringLiteral(" must be an object"));
            Reader r(steps[i].toObject(), stepWhere, error);
            DemoPushStep step;
            step.msgid = static_cast<int>(r.number("msgid", 101, 199));
            if (r.has("body"))
                step.body = r.object("body");
            // The course details and the new start belong to a named course, so they are not read
            // in a step without "course".
            if (r.has("course")) {
                step.courseId = r.text("course");
                if (r.has("course_info"))
                    step.courseInfo = r.object("course_info");
                if (r.has("start_offset_minutes")) {
                    // A separate flag, because an offset of 0 is a valid new start and cannot
                    // stand for no change.
                    step.movesStart = true;
                    step.startOffsetMinutes = static_cast<int>(r.number("start_offset_minutes", -525600, 525600));
                }
            }
            if (!r.ok())
                return false;
            // A scenario may name just a course that exists, so a mistyped id fails at load and
            // not when the step is played.
            if (!step.courseId.isEmpty() && !courseById(step.courseId))
                return failWith(error, stepWhere + QStringLiteral(": no course %1").arg(step.courseId));
            parsed.append(step);
        }
        m_scenarios.insert(it.key(), parsed);
    }
    return true;
}

// Null for an unknown name, which differs from a known scenario without steps. The pointer refers
// into m_scenarios and ends with the next parse().
const QVector<DemoPushStep>* DemoData::scenario(const QString& name) const
{
    const auto found = m_scenarios.constFind(name);
    return found == m_scenarios.constEnd() ? nullptr : &found.value();
}

// Seconds since the Unix epoch, chosen in this order: the recorded start of a class already held,
// the offset from m_epoch when no time of day is set (negative startMinuteOfDay), and otherwise
// the time of day on the day startDays away from the epoch's.
qint64 DemoData::startOf(const DemoCourse& course) const
{
    if (course.heldStartSecs > 0)
        return course.heldStartSecs;
    // An offset of -30 gives a start 1800 seconds before m_epoch.
    if (course.startMinuteOfDay < 0)
        return m_epoch.toSecsSinceEpoch() + qint64(course.startOffsetMinutes) * 60;
    // Days as the client groups them: in UTC+08:00.
    constexpr int kServiceZone = 8 * 3600;
    // The zone is applied before the date is taken. With an epoch at 20:00 UTC it is already 04:00
    // of the next day in UTC+08:00, so startDays 0 means that next day.
    const QDate day = m_epoch.toOffsetFromUtc(kServiceZone).date().addDays(course.startDays);
    // Minute 510 becomes 8 hours and 30 minutes.
    const QTime time(course.startMinuteOfDay / 60, course.startMinuteOfDay % 60);
    return QDateTime(day, time, Qt::OffsetFromUTC, kServiceZone).toSecsSinceEpoch();
}

qint64 DemoData::endOf(const DemoCourse& course) const
{
    return startOf(course) + qint64(course.durationMinutes) * 60;
}

bool DemoData::isLive(const DemoCourse& course, qint64 nowSecs) const
{
    // The end is exclusive: a class that starts at second 1000 and lasts one minute is live up to
    // second 1059 and over at 1060.
    return nowSecs >= startOf(course) && nowSecs < endOf(course);
}

// Null when no account has the uid; uid 0 is never found, as parse() accepts account uids from 1
// on.
const DemoAccount* DemoData::accountByUid(quint32 uid) const
{
    for (const DemoAccount& a : m_accounts) {
        if (a.uid == uid)
            return &a;
    }
    return nullptr;
}

const DemoAccount* DemoData::accountByPhone(const QString& phone) const
{
    for (const DemoAccount& a : m_accounts) {
        if (a.phone == phone)
            return &a;
    }
    return nullptr;
}

// Finds a course under its present id. Once applyHeldClasses() has moved a course on, the id from
// the demo data leads to its first held class if that was kept, and no longer to the coming one.
const DemoCourse* DemoData::courseById(const QString& courseId) const
{
    for (const DemoCourse& c : m_courses) {
        if (c.courseId == courseId)
            return &c;
    }
    return nullptr;
}

const DemoCourse* DemoData::courseByRoom(quint32 roomId) const
{
    for (const DemoCourse& c : m_courses) {
        if (c.roomId == roomId)
            return &c;
    }
    return nullptr;
}

// In stored order, with classes already held after the courses, since applyHeldClasses() appends
// them. Those are copies with the same members, so a user sees past classes too.
QVector<const DemoCourse*> DemoData::coursesOf(quint32 uid) const
{
    QVector<const DemoCourse*> out;
    for (const DemoCourse& c : m_courses) {
        if (c.hasMember(uid))
            out.append(&c);
    }
    return out;
}

namespace {

// Course ids as the record files name them: one path component of plain characters.
bool isInstanceId(const QString& id)
{
    // The limit leaves room for the ids withClassEnded() makes: up to 56 characters of the base, a
    // dash and up to 7 digits.
    if (id.isEmpty() || id.size() > 64)
        return false;
    for (const QChar c : id) {
        // isLetterOrNumber() also accepts letters of other scripts, so the code point is held
        // below 128. Dots and slashes are refused, which keeps an id from being a path.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('_'))
            return false;
    }
    return true;
}

// Demo rooms of the demo room endpoints are numbered from here.
constexpr quint32 kDemoRoomsFrom = 990001;
// Bounds the ended classes accepted from a record; the entries after that many are not read.
constexpr int kMaxHeldClasses = 10000;

} // namespace

// Works on freshly parsed courses, as entries find their course by the id the demo data gave it.
// Say "math" in room 101 has ended once: the record lists "math" in room 101 as ended and "math-2"
// in room 102 as current. The course is renamed to "math-2", then a copy named "math" is appended
// with the recorded start and duration. Faulty entries are left out and named in the warning while
// the rest are applied.
void DemoData::applyHeldClasses(const QJsonObject& held, QString* warning)
{
    // Must come before any id changes: baseId is what later ties a renamed course and its held
    // copies to the same entry of the demo data.
    for (DemoCourse& c : m_courses) {
        if (c.baseId.isEmpty())
            c.baseId = c.courseId;
    }
    QStringList faults;
    const auto taken = [this](const QString& id, quint32 room) {
        for (const DemoCourse& c : qAsConst(m_courses)) {
            if (c.courseId == id || c.roomId == room)
                return true;
        }
        // Room 0 and the rooms from kDemoRoomsFrom on count as taken even when no course uses
        // them, so no class can be given one.
        return room == 0 || room >= kDemoRoomsFrom;
    };
    const auto baseIndex = [this](const QString& base) {
        for (int i = 0; i < m_courses.size(); ++i) {
            // A held class has a start above 0, so this skips it and finds the course itself.
            if (m_courses[i].courseId == base && m_courses[i].heldStartSecs == 0)
                return i;
        }
        return -1;
    };
    // The ended classes first, under the ids and rooms they had.
    QVector<DemoCourse> ended;
    const QJsonArray endedList = held.value(QLatin1String("ended")).toArray();
    for (const QJsonValue& value : endedList) {
        if (ended.size() >= kMaxHeldClasses)
            break;
        // An entry that is no object reads as an empty one, which then fails the checks below.
        const QJsonObject o = value.toObject();
        const QString id = o.value(QLatin1String("course_id")).toString();
        const QString base = o.value(QLatin1String("base")).toString();
        const double room = o.value(QLatin1String("room_id")).toDouble();
        const double start = o.value(QLatin1String("start")).toDouble();
        const double minutes = o.value(QLatin1String("duration_minutes")).toDouble();
        const int at = baseIndex(base);
        // The ranges are checked while the values are still doubles, before the casts further
        // down. A start of at least 1 matters because startOf() takes a recorded start into
        // account just when it is above 0.
        if (at < 0 || !isInstanceId(id) || room < 1 || room > 4294967295.0 || start < 1 || minutes < 0
            || minutes > 24 * 60) {
            faults << QStringLiteral("an ended class of %1").arg(base);
            continue;
        }
        // Copying the course brings along its members, groups and baseId; the id, room and times
        // are then replaced by the recorded ones.
        DemoCourse course = m_courses[at];
        course.courseId = id;
        course.roomId = quint32(room);
        course.heldStartSecs = qint64(start);
        course.durationMinutes = int(minutes);
        // Accepted entries are not in m_courses yet, so taken() cannot see them and they are
        // compared here.
        bool clash = false;
        for (const DemoCourse& other : qAsConst(ended))
            clash = clash || other.courseId == id || other.roomId == course.roomId;
        // The first class of a course keeps the demo data's id and room: the course moves on.
        if (clash || (id != base && taken(id, course.roomId))) {
            faults << QStringLiteral("the ended class %1").arg(id);
            continue;
        }
        ended.append(course);
    }
    // Then each course that ended under the id and room its next class has.
    const QJsonObject current = held.value(QLatin1String("current")).toObject();
    for (auto it = current.begin(); it != current.end(); ++it) {
        // A negative index makes `clash` true at once, and the entry is skipped before the index
        // is used.
        const int at = baseIndex(it.key());
        const QJsonObject o = it.value().toObject();
        const QString id = o.value(QLatin1String("course_id")).toString();
        const double room = o.value(QLatin1String("room_id")).toDouble();
        bool clash = at < 0 || !isInstanceId(id) || room < 1 || room > 4294967295.0 || taken(id, quint32(room));
        // The next class must not reuse the id or room of an ended one, or a lookup would find one
        // of the two and hide the other.
        for (const DemoCourse& other : qAsConst(ended))
            clash = clash || other.courseId == id || other.roomId == quint32(room);
        if (clash) {
            faults << QStringLiteral("the next class of %1").arg(it.key());
            continue;
        }
        // Renamed at once, so taken() sees the new id and room when the next entry is checked.
        m_courses[at].courseId = id;
        m_courses[at].roomId = quint32(room);
    }
    // Checked again now that the courses have their final ids. A first class keeps the id of its
    // course, so if that course did not move on above, the two still clash and the ended class is
    // left out.
    for (const DemoCourse& course : qAsConst(ended)) {
        bool clash = false;
        for (const DemoCourse& c : qAsConst(m_courses))
            clash = clash || c.courseId == course.courseId || c.roomId == course.roomId;
        if (clash) {
            faults << QStringLiteral("the ended class %1").arg(course.courseId);
            continue;
        }
        m_courses.append(course);
    }
    // The warning is written just when something was left out, and the caller may pass null.
    if (!faults.isEmpty() && warning)
        *warning = QStringLiteral("classes held before left out: %1").arg(faults.join(QStringLiteral(", ")));
}

// Builds the record for applyHeldClasses() and changes neither `held` nor the loaded courses. The
// class is added to "ended" under its present id and room, and "current" names the id and room of
// the next one.
QJsonObject DemoData::withClassEnded(const QJsonObject& held, const DemoCourse& course, qint64 nowSecs) const
{
    // baseId is empty as long as applyHeldClasses() has not run; the present id is then still that
    // of the demo data.
    const QString base = course.baseId.isEmpty() ? course.courseId : course.baseId;
    QJsonArray ended = held.value(QLatin1String("ended")).toArray();
    QJsonObject current = held.value(QLatin1String("current")).toObject();
    // A class ended before its planned start is recorded as starting now, which keeps its duration
    // from being negative.
    const qint64 start = std::min(startOf(course), nowSecs);
    // The duration is rounded up to whole minutes and is at least 1: 61 seconds give (61 + 59) /
    // 60 = 2, and 0 seconds give 1.
    ended.append(QJsonObject{{QStringLiteral("course_id"), course.courseId},
                             {QStringLiteral("base"), base},
                             {QStringLiteral("room_id"), double(course.roomId)},
                             {QStringLiteral("start"), double(start)},
                             {QStringLiteral("duration_minutes"), int(std::max<qint64>(1, (nowSecs - start + 59) / 60))}});
    // A fresh id and room, unlike any course's or class's, now or held before.
    quint32 room = 0;
    QSet<QString> ids;
    for (const DemoCourse& c : m_courses) {
        // Finds the highest room in use below the demo rooms. Those are left out because one past
        // them would itself be a demo room.
        room = std::max(room, c.roomId < kDemoRoomsFrom ? c.roomId : 0);
        ids.insert(c.courseId);
    }
    // The list already contains the class that just ended. Going through it also covers classes
    // that were left out when the record was applied, so their ids and rooms are not given out
    // again.
    for (const QJsonValue& value : qAsConst(ended)) {
        const double r = value.toObject().value(QLatin1String("room_id")).toDouble();
        if (r < kDemoRoomsFrom)
            room = std::max(room, quint32(r));
        ids.insert(value.toObject().value(QLatin1String("course_id")).toString());
    }
    // Counting starts at 2 because the first class has the base id itself.
    int n = 2;
    QString id;
    do {
        // After "math" comes "math-2"; once that has ended too, its id is in `ids` and the loop
        // goes on to "math-3". A long base is cut to 56 characters to keep the result within the
        // limit of isInstanceId().
        id = base.left(56) + QStringLiteral("-") + QString::number(n++);
    } while (ids.contains(id));
    // Replaces the earlier entry of this course, so each base has one next class. With rooms 101
    // and 205 in use it gets room 206.
    current.insert(base, QJsonObject{{QStringLiteral("course_id"), id}, {QStringLiteral("room_id"), double(room + 1)}});
    return QJsonObject{{QStringLiteral("ended"), ended}, {QStringLiteral("current"), current}};
}

} // namespace LocalService

