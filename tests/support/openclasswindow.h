#pragma once

// The open class as the class parts ask it through the window registry: the given course, no
// widgets, fixed sizes. Header only; a test that includes it links the client's HTTP library.

#include "kevrin/http/classroomregistry.h"

#include <QObject>

namespace VX::Test {

class OpenClass : public QObject, public VX::ClassroomWindowAccess {
public:
    explicit OpenClass(const QString& courseId, int canGiveScore = 0)
    {
        m_course.course_id = courseId;
        m_course.can_give_score = canGiveScore;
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

} // namespace VX::Test
