#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QtGlobal>

// The course whose class is open, as the room-connect reply and the room entry describe it.
struct PCourseInfo {
    QString course_id;
    int have_group_flag = 0;
    bool openAllMicState = false;
    bool isRealtimeCourse = true;
    int board = 0;
    int class_type = 0;
    int stage_count = 0;
    qint64 start_ts = 0;
    qint64 room_id = 0;
    int teacher_id = 0;

    bool isGroupCourse() const { return have_group_flag == 1; }
    // Seats for students: one seat of stage_count is the teacher's.
    int studentStageCount() const { return stage_count > 1 ? stage_count - 1 : 0; }
    QString toString() const;
};

class PCourse : public QObject {
    Q_OBJECT
public:
    explicit PCourse(QObject* parent = nullptr);
    explicit PCourse(const QString& courseId, QObject* parent = nullptr);

    PCourseInfo getInfo() const { return m_info; }

    void setCourseId(const QString& id);
    // Group flag and course configuration of a room-connect reply.
    void updateInfo(const QJsonObject& obj);
    // "board" of a course description's "course_info" object.
    void updateRecordInfo(const QJsonObject& obj);
    void setCurrentCourseEnterType(bool isRealtimeCourse);
    void setHaveGroupFlag(int have);
    void setRoomMicOpenState(bool on);

signals:
    void sigDataChagned(int type);

private:
    PCourseInfo m_info;
};
