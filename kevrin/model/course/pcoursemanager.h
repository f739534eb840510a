#pragma once

#include "kevrin/http/courseinfo.h"

#include "common/core/psingleton.h"
#include "kevrin/model/course/pcourse.h"

#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

Q_DECLARE_METATYPE(QSharedPointer<PCourse>)

// Holds the current course; every query goes through getCurrentCourse, which never
// returns null.
// Also the sink of the course records parsed by the course API: only a record of the current
// course reaches it.
class PCourseManager : public QObject, public PSingleton<PCourseManager>, public VX::CourseRecordSink {
    Q_OBJECT
    friend class PSingleton<PCourseManager>;

public:
    QSharedPointer<PCourse> getCurrentCourse();

    void setCurrentCourseId(const QString& id);
    void updateCurrentCourse(const QJsonObject& obj);
    void updateRecordInfo(const QJsonObject& obj) override;
    QString currentCourseId() const override;
    void setCurrentCourseEnterType(bool isRealtimeCourse);
    void setHaveGroupFlag(int have);
    void setRoomMicOpenState(bool on);

    bool isGroupCourse();
    bool isReplay();
    bool isGroupReplay();
    bool isRoomMicOpen();

    // The class ended: a new empty course takes the place of the current one.
    void uninitialize();

signals:
    void sigCurrentCourseChanged(QSharedPointer<PCourse>);

private:
    PCourseManager();
    ~PCourseManager() override;

    QSharedPointer<PCourse> m_currentCourse;
};
