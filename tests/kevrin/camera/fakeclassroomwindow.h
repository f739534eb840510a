/*
 * Tests set the public fields and the overridden getters read them at each call, so a changed size
 * or host counts from the next read on, with no setter or signal. The constructor enters the
 * object in the registry as its last step and the destructor takes it out, so its scope in a test
 * bounds the time a classroom can be found.
 */
#pragma once

// The classroom window's registration as the tiles read it: canvas and bar sizes and the
// host, set by the test. Registered while it lives.

#include "kevrin/http/classroomregistry.h"

#include <QObject>
#include <QWidget>

namespace CameraTest {

class FakeClassroomWindow : public QObject, public VX::ClassroomWindowAccess {
public:
    explicit FakeClassroomWindow(int canvasWidth, QWidget* widget = nullptr)
        : m_widget(widget)
    {
        // A 16:9 canvas in whole pixels: a width of 1600 gives 900, and 1000 gives 562, the half
        // dropped.
        canvasSize = QSize(canvasWidth, canvasWidth * 9 / 16);
        VX::registerClassroomWindow(this, this);
    }
    ~FakeClassroomWindow() override { VX::unregisterClassroomWindow(this); }

    QWidget* classroomWidget() override { return m_widget; }
    QWidget* canvasWidget() override { return nullptr; }
    VX::CourseInfo getCourseInfo() const override
    {
        VX::CourseInfo info;
        info.host_uid = hostUid;
        return info;
    }
    int getCourseMode() const override { return 0; }
    int getRoomId() const override { return 4242; }
    QSize getCanvasSize() const override { return canvasSize; }
    QPoint getCanvasPos() const override { return canvasPos; }
    QSize getTitlebarSize() const override { return titlebarSize; }
    QSize getCameraViewSize() const override { return cameraViewSize; }
    void uploadSnapshot(int, quint16, const QString&) override {}

    QSize canvasSize;
    QPoint canvasPos;
    QSize titlebarSize;
    QSize cameraViewSize;
    quint32 hostUid = 0;

private:
    QWidget* m_widget = nullptr;
};

} // namespace CameraTest
