#pragma once

// The open class as the contest's parts ask it (course "c42"), for the contest tests.

#include "kevrin/http/classroomregistry.h"

#include <QObject>

namespace PKTest {

class OpenClass : public QObject, public VX::ClassroomWindowAccess {
public:
    explicit OpenClass(int canGiveScore = 1)
    {
        m_course.can_give_score = canGiveScore;
        m_course.course_id = QStringLiteral("c42");
    }
    QWidget* classroomWidget() override { return nullptr; }
    QWidget* canvasWidget() override { return nullptr; }
    VX::CourseInfo getCourseInfo() const override { return m_course; }
    int getCourseMode() const override { return 0; }
    int getRoomId() const override { return 1; }
    QSize getCanvasSize() const override { return {}; }
    QPoint getCanvasPos() const override { return {}; }
    QSize getTitlebarSize() const override { return {}; }
    QSize getCameraViewSize() const override { return {}; }
    void uploadSnapshot(int, quint16, const QString&) override {}

private:
    VX::CourseInfo m_course;
};

} // namespace PKTest
