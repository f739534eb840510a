/*
 * Parses a notice body once as JSON, then lets the message id, and for some ids a flag inside the
 * body, decide which signal carries it. The static predicates hold those flag rules and keep no
 * state, so they can be used without an agent. Supervision notices leave as typed records, course
 * notices as the raw JSON object.
 */
#include "kevrin/websocket/websocketcoursedispatchagent.h"

#include "kevrin/http/jsonvalueread.h"
#include "kevrin/websocket/websocketmsg.h"

#include <QJsonDocument>

namespace VX {

namespace {

// obj.course.course_info.<key> when every level exists.
bool courseInfoValue(const QJsonObject& obj, const QString& key, QJsonValue* value)
{
    const auto course = obj.constFind(QStringLiteral("course"));
    if (course == obj.constEnd())
        return false;
    // Kept in a named object because the iterator found next points into it. A value that is not
    // an object converts to an empty one, so the following lookup fails instead of crashing.
    const QJsonObject courseObj = course->toObject();
    const auto info = courseObj.constFind(QStringLiteral("course_info"));
    if (info == courseObj.constEnd())
        return false;
    const QJsonObject infoObj = info->toObject();
    const auto it = infoObj.constFind(key);
    if (it == infoObj.constEnd())
        return false;
    *value = *it;
    return true;
}

} // namespace

WebSocketCourseDispatchAgent::WebSocketCourseDispatchAgent(QObject* parent)
    : QObject(parent)
{
    // Lets the record pass through queued connections to the supervision signals.
    qRegisterMetaType<VX::SupervisionCourseInfo>();
}

// A missing level counts as not past: {"course":{"course_info":{"flag":1}}} gives true, while
// {"course":{}} gives false and the update is treated as a future course.
bool WebSocketCourseDispatchAgent::isHistoryCourseUpdate(const QJsonObject& obj)
{
    QJsonValue flag;
    return courseInfoValue(obj, QStringLiteral("flag"), &flag) && jsonInt(flag) == 1;
}

bool WebSocketCourseDispatchAgent::isHistoryCourseDelete(const QJsonObject& obj)
{
    const auto it = obj.constFind(QStringLiteral("course_flag"));
    return it != obj.constEnd() && jsonInt(*it) == 1;
}

bool WebSocketCourseDispatchAgent::isDroppedClassType(const QJsonObject& obj)
{
    QJsonValue classType;
    return courseInfoValue(obj, QStringLiteral("class_type"), &classType) && jsonInt(classType) == 1;
}

// parseFields() works on JSON bytes, so the parsed object is written out again in compact form
// before the converter table is applied to it.
SupervisionCourseInfo WebSocketCourseDispatchAgent::supervisionInfo(const QJsonObject& obj)
{
    SupervisionCourseInfo info;
    FieldTable<SupervisionCourseInfo> table;
    SupervisionCourseInfo::fieldConverters(table);
    parseFields(QJsonDocument(obj).toJson(QJsonDocument::Compact), table, &info);
    return info;
}

void WebSocketCourseDispatchAgent::dispatch(int msgid, const QString& msgData)
{
    // A body that is not a JSON object becomes an empty object and is still dispatched; with no
    // flags to find, an update or delete then goes out as futureCourseNotify.
    const QJsonObject obj = QJsonDocument::fromJson(msgData.toUtf8()).object();
    switch (msgid) {
    case WS_MSG_COURSE_ADD:
    case WS_MSG_COURSE_OVER:
    case WS_MSG_COURSE_MATE_UPDATE:
    case WS_MSG_FILE_NOTIFY:
    case WS_MSG_FILE_TRANS_NOTIFY:
        emit futureCourseNotify(msgid, obj);
        break;
    case WS_MSG_COURSE_UPDATE:
        if (isHistoryCourseUpdate(obj))
            emit historyCourseUpdateNotify(msgid, obj);
        else
            emit futureCourseNotify(msgid, obj);
        break;
    case WS_MSG_COURSE_DELETE:
        if (isHistoryCourseDelete(obj))
            emit historyCourseDeleteNotify(msgid, obj);
        else
            emit futureCourseNotify(msgid, obj);
        break;
    case WS_MSG_COURSE_WILL_START:
    case WS_MSG_COURSE_STARTED:
        if (!isDroppedClassType(obj))
            emit futureCourseNotify(msgid, obj);
        break;
    case WS_MSG_HISTORY_LIST_UPDATE:
        emit historyListUpdatedNotify();
        break;
    case WS_MSG_SUPERVISION_ADD:
        emit supervisionCourseAddedNotify(supervisionInfo(obj));
        break;
    case WS_MSG_SUPERVISION_REMOVE:
        emit supervisionCourseRemovedNotify(supervisionInfo(obj));
        break;
    default:
        break;
    }
}

} // namespace VX
