/*
 * Merges server JSON and local settings into one PCourseInfo record. updateInfo takes the group
 * flag from the outer object and the other fields from its course_conf object; numbers pass
 * through readInt32 or readInt64, which turn unusable values into 0 and log a warning. A missing
 * key leaves its field as it was. Only updateInfo emits sigDataChagned; updateRecordInfo and the
 * setters change the record without a signal.
 */
#include "kevrin/model/course/pcourse.h"

#include "base/logfront.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <limits>

namespace {

// Course objects can carry the room connection string: log them masked.
QString jsonText(const QJsonObject& obj)
{
    return QString::fromUtf8(VX::redactSecrets(QJsonDocument(obj).toJson(QJsonDocument::Compact)));
}

// Whole numbers only; anything else (fractions, strings, out of range) reads as 0.
int readInt32(const QJsonValue& value, const QString& key)
{
    // A JSON string such as "12" is not a double and gives 0, as does 3.5. The range test has to
    // come before the cast, because converting a double outside the int range is undefined
    // behaviour.
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (std::isfinite(d) && std::floor(d) == d && d >= std::numeric_limits<qint32>::min()
            && d <= std::numeric_limits<qint32>::max())
            return static_cast<int>(d);
    }
    VXLOG_WARNING("not a 32-bit whole number, read as 0", key);
    return 0;
}

// Time stamps and room ids may need more than 32 bits (a start time in milliseconds).
qint64 readInt64(const QJsonValue& value, const QString& key)
{
    // A variant that holds an integer is taken directly, so a value such as 9007199254740993 is
    // not rounded by a trip through double.
    const QVariant v = value.toVariant();
    if (v.type() == QVariant::LongLong || v.type() == QVariant::Int)
        return v.toLongLong();
    if (value.isDouble()) {
        // Beyond 2^53 a double no longer holds every whole number exactly.
        constexpr double kExactLimit = 9007199254740992.0;
        const double d = value.toDouble();
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= kExactLimit)
            return static_cast<qint64>(d);
    }
    VXLOG_WARNING("not a 64-bit whole number, read as 0", key);
    return 0;
}

// Sets changed on a difference and never clears it, so one flag can gather the outcome of several
// calls.
template <typename T>
void assignIfChanged(T& field, const T& value, bool& changed)
{
    if (field != value) {
        field = value;
        changed = true;
    }
}

} // namespace

// Each value is formatted into its own part, so a percent sign in course_id cannot be taken for a
// later placeholder. The group flag and isRealtimeCourse are left out of the text.
QString PCourseInfo::toString() const
{
    QStringList parts;
    parts << QStringLiteral("course_id=%1").arg(course_id)
          << QStringLiteral("openAllMicState=%1").arg(VX::logValueToString(openAllMicState))
          << QStringLiteral("board=%1").arg(board) << QStringLiteral("class_type=%1").arg(class_type)
          << QStringLiteral("stage_count=%1").arg(stage_count) << QStringLiteral("start_ts=%1").arg(start_ts)
          << QStringLiteral("room_id=%1").arg(room_id) << QStringLiteral("teacher_id=%1").arg(teacher_id);
    return parts.join(QLatin1Char(','));
}

PCourse::PCourse(QObject* parent) : QObject(parent) {}

PCourse::PCourse(const QString& courseId, QObject* parent) : QObject(parent)
{
    m_info.course_id = courseId;
}

void PCourse::setCourseId(const QString& id)
{
    if (m_info.course_id != id)
        m_info.course_id = id;
}

void PCourse::updateInfo(const QJsonObject& obj)
{
    const QString objText = jsonText(obj);
    VXLOG_INFO(QStringLiteral("obj=%1,m_info.have_group_flag=%2,m_info.course_id=%3")
                   .arg(objText)
                   .arg(m_info.have_group_flag)
                   .arg(m_info.course_id));

    // Shared by the group flag and the course_conf fields, so one reply gives at most one signal,
    // sent after the last field is stored.
    bool changed = false;
    const QString groupKey = QStringLiteral("have_group_flag");
    if (obj.contains(groupKey)) {
        assignIfChanged(m_info.have_group_flag, readInt32(obj.value(groupKey), groupKey), changed);
    } else {
        VXLOG_INFO(QStringLiteral("json has no key=%1:obj=%2").arg(groupKey, objText));
    }
    VXLOG_INFO("", changed, m_info.have_group_flag);

    const QString confKey = QStringLiteral("course_conf");
    // A course_conf that is absent or not an object becomes an empty object here. The course
    // fields then stay as they are, while a changed group flag is still announced.
    const QJsonObject conf = obj.value(confKey).toObject();
    if (conf.isEmpty()) {
        VXLOG_WARNING(QStringLiteral("obj not contains key:key=%1").arg(confKey));
    } else {
        const QString confText = jsonText(conf);
        auto missing = [&confText](const QString& key) {
            VXLOG_INFO(QStringLiteral("json has no key=%1:course_conf_obj=%2").arg(key, confText));
        };
        const QString idKey = QStringLiteral("course_id");
        if (conf.contains(idKey)) {
            // toString() gives an empty string for other JSON types, so a numeric course_id
            // replaces the stored id with an empty one.
            const QJsonValue v = conf.value(idKey);
            if (!v.isString())
                VXLOG_WARNING("course_id is not a string, read as empty");
            assignIfChanged(m_info.course_id, v.toString(), changed);
        } else {
            missing(idKey);
        }
        // Pairs each JSON key with the member it fills. With board stored as 2, a reply with board
        // 3 stores 3 and marks a change, a reply without board keeps 2, and a board of "x" stores
        // 0.
        const struct {
            const char* key;
            int PCourseInfo::*field;
        } intFields[] = {{"board", &PCourseInfo::board},
                         {"class_type", &PCourseInfo::class_type},
                         {"stage_count", &PCourseInfo::stage_count}};
        for (const auto& f : intFields) {
            const QString key = QString::fromLatin1(f.key);
            if (conf.contains(key))
                assignIfChanged(m_info.*(f.field), readInt32(conf.value(key), key), changed);
            else
                missing(key);
        }
        // A separate table is needed because a member pointer carries the type of its field, here
        // qint64.
        const struct {
            const char* key;
            qint64 PCourseInfo::*field;
        } wideFields[] = {{"start_ts", &PCourseInfo::start_ts}, {"room_id", &PCourseInfo::room_id}};
        for (const auto& f : wideFields) {
            const QString key = QString::fromLatin1(f.key);
            if (conf.contains(key))
                assignIfChanged(m_info.*(f.field), readInt64(conf.value(key), key), changed);
            else
                missing(key);
        }
        const QString teacherKey = QStringLiteral("teacher_id");
        if (conf.contains(teacherKey))
            assignIfChanged(m_info.teacher_id, readInt32(conf.value(teacherKey), teacherKey), changed);
        else
            missing(teacherKey);
    }

    VXLOG_INFO(QStringLiteral("*this=%1").arg(m_info.toString()));
    if (changed)
        emit sigDataChagned(0);
}

// Reads board from the top level of obj, whereas updateInfo looks for it inside course_conf.
void PCourse::updateRecordInfo(const QJsonObject& obj)
{
    const QString key = QStringLiteral("board");
    if (obj.contains(key)) {
        const int board = readInt32(obj.value(key), key);
        if (board != m_info.board)
            m_info.board = board;
    } else {
        VXLOG_INFO(QStringLiteral("json has no key=%1:obj=%2").arg(key, jsonText(obj)));
    }
}

void PCourse::setCurrentCourseEnterType(bool isRealtimeCourse)
{
    VXLOG_INFO("", isRealtimeCourse, m_info.isRealtimeCourse);
    m_info.isRealtimeCourse = isRealtimeCourse;
}

void PCourse::setHaveGroupFlag(int have)
{
    VXLOG_INFO("", have, m_info.have_group_flag);
    m_info.have_group_flag = have;
}

void PCourse::setRoomMicOpenState(bool on)
{
    VXLOG_INFO("", on, m_info.openAllMicState);
    m_info.openAllMicState = on;
}
