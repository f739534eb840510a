#pragma once

// Shared by the class-tool tests: the open class as the tools ask it, a canvas, and the
// state the views show, read back from their QML.

#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"
#include "kevrin/classroomwindow/canvas/gadgets/racegadgetsview.h"
#include "kevrin/classroomwindow/canvas/gadgets/timergadgetsview.h"
#include "kevrin/http/classroomregistry.h"

#include <QObject>
#include <QQuickItem>
#include <QStringList>
#include <QWidget>

namespace GadgetsTest {

class OpenClass : public QObject, public VX::ClassroomWindowAccess {
public:
    explicit OpenClass(const QString& courseId) { m_course.course_id = courseId; }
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

inline QObject* qmlItem(VX::GadgetsView* view, const char* name)
{
    return view ? view->findQmlItem(QLatin1String(name)) : nullptr;
}

inline QVariant contentProperty(VX::GadgetsView* view, const char* property)
{
    QObject* content = qmlItem(view, "main");
    return content ? content->property(property) : QVariant();
}

// The open tools as "dice:<face>", "race:<page>:<answered>/<total>", "timer:<seconds>:<status>".
inline QString describe(VX::GadgetsManager* tools)
{
    QStringList parts;
    if (VX::GadgetsView* dice = tools->gadget(VX::DiceGadgetId))
        parts << QStringLiteral("dice:%1").arg(contentProperty(dice, "face").toInt());
    if (auto* race = qobject_cast<VX::RaceGadgetsView*>(tools->gadget(VX::RaceGadgetId))) {
        QObject* root = race->rootObject();
        parts << QStringLiteral("race:%1:%2/%3")
                     .arg(race->currentPage())
                     .arg(root->property("$raceCurrentPeople").toInt())
                     .arg(root->property("$raceTotalPeople").toInt());
    }
    if (auto* timer = qobject_cast<VX::TimerGadgetsView*>(tools->gadget(VX::TimerGadgetId)))
        parts << QStringLiteral("timer:%1:%2").arg(timer->currentTime()).arg(timer->clockStatus());
    return parts.join(QLatin1Char(' '));
}

} // namespace GadgetsTest
