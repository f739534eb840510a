/*
 * Holds one course's details for sharing and makes the types that signals carry known to Qt's
 * meta-object system.
 */
#include "kevrin/mainwindow/schedule/object/courseinfoobject.h"

#include <QDebug>

namespace VX {

void CourseInfoObject::registerMetaTypes()
{
    // The static runs the lambda once, however many objects are built. Both spellings are
    // registered because a queued connection finds a type by the name written in the signal.
    static const bool registered = [] {
        qRegisterMetaType<CourseInfo>("CourseInfo");
        qRegisterMetaType<CourseInfo>("VX::CourseInfo");
        qRegisterMetaType<MateInfo>("MateInfo");
        qRegisterMetaType<MateInfo>("VX::MateInfo");
        qRegisterMetaType<QSharedPointer<CourseInfoObject>>();
        qRegisterMetaType<QSharedPointer<const CourseInfoObject>>();
        qRegisterMetaType<QSharedPointer<CourseMateResponse>>();
        return true;
    }();
    Q_UNUSED(registered);
}

CourseInfoObject::CourseInfoObject(const CourseInfo& info, QObject* parent) : QObject(parent), info(info)
{
    registerMetaTypes();
}

CourseInfoObject::~CourseInfoObject()
{
    qDebug() << "destroy CourseInfoObject";
}

void CourseInfoObject::setInfo(const CourseInfo& newInfo)
{
    info = newInfo;
}

} // namespace VX
