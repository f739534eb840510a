#pragma once

// Set-up shared by the web courseware and picker tests: an open class window as the rest of
// the client sees one, with the course id and mode a test chooses. Header only.

#include "kevrin/http/classroomregistry.h"
#include "kevrin/http/courseinfo.h"

#include <QWidget>

namespace SourceTest {

class ClassroomStandIn : public QWidget, public VX::ClassroomWindowAccess {
    Q_OBJECT
    Q_CLASSINFO("VxWindowRole", "ClassroomWindow")
public:
    explicit ClassroomStandIn(const QString& courseId, int mode = 0) : m_mode(mode)
    {
        m_course.course_id = courseId;
        VX::registerClassroomWindow(this, static_cast<VX::ClassroomWindowAccess*>(this));
    }
    ~ClassroomStandIn() override { VX::unregisterClassroomWindow(this); }

    QWidget* classroomWidget() override { return this; }
    QWidget* canvasWidget() override { return nullptr; }
    VX::CourseInfo getCourseInfo() const override { return m_course; }
    int getCourseMode() const override { return m_mode; }
    int getRoomId() const override { return 7; }
    QSize getCanvasSize() const override { return QSize(); }
    QPoint getCanvasPos() const override { return QPoint(); }
    QSize getTitlebarSize() const override { return QSize(); }
    QSize getCameraViewSize() const override { return QSize(); }
    void uploadSnapshot(int, quint16, const QString&) override {}

signals:
    void signal_enterFullScreen();
    void signal_restoreNormalWindow();

private:
    VX::CourseInfo m_course;
    int m_mode = 0;
};

} // namespace SourceTest
