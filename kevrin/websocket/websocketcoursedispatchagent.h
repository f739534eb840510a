#pragma once

#include "kevrin/http/supervisionrecords.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

namespace VX {

// Parses course and supervision notices and picks the signal for them.
class WebSocketCourseDispatchAgent : public QObject {
    Q_OBJECT
public:
    explicit WebSocketCourseDispatchAgent(QObject* parent = nullptr);

    void dispatch(int msgid, const QString& msgData);

    // 112: a past course only when course.course_info.flag is 1.
    static bool isHistoryCourseUpdate(const QJsonObject& obj);
    // 113: a past course only when course_flag is 1.
    static bool isHistoryCourseDelete(const QJsonObject& obj);
    // 114/115: dropped only when course.course_info.class_type is 1.
    static bool isDroppedClassType(const QJsonObject& obj);
    static SupervisionCourseInfo supervisionInfo(const QJsonObject& obj);

signals:
    void futureCourseNotify(int id, QJsonObject obj);
    void historyCourseUpdateNotify(int id, QJsonObject obj);
    void historyCourseDeleteNotify(int id, QJsonObject obj);
    void historyListUpdatedNotify();
    void supervisionCourseAddedNotify(VX::SupervisionCourseInfo info);
    void supervisionCourseRemovedNotify(VX::SupervisionCourseInfo info);
};

} // namespace VX
