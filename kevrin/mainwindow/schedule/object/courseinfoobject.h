#pragma once

#include "kevrin/http/courseinfo.h"
#include "kevrin/http/courseresponse.h"

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

namespace VX {

// The one shared copy of a course that holders, trees and cards all point at, so that a
// change made once reaches every view of the course. The object never raises its signals
// itself: the course notifier, the holders and the course card do. GUI thread only.
class CourseInfoObject : public QObject {
    Q_OBJECT
public:
    explicit CourseInfoObject(const CourseInfo& info, QObject* parent = nullptr);
    ~CourseInfoObject() override;

    // Registers the course types that signals carry; done by every user's constructor.
    static void registerMetaTypes();

    // Copies every field; emits nothing.
    void setInfo(const CourseInfo& info);

    CourseInfo info;

signals:
    void updated();
    void deleted();
    void almostStart();
    void alreadyStart();
    void over();
    void mateHttpUpdated(QSharedPointer<VX::CourseMateResponse> resp);
};

} // namespace VX

Q_DECLARE_METATYPE(QSharedPointer<VX::CourseInfoObject>)
Q_DECLARE_METATYPE(QSharedPointer<const VX::CourseInfoObject>)
