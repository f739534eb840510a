#pragma once

// Shared by the class-tool tests: the open class as the tools ask it, a canvas, and the
// state the views show, read back from their QML.

#include "kevrin/classroomwindow/canvas/gadgets/gadgetsmanager.h"
#include "kevrin/classroomwindow/canvas/gadgets/racegadgetsview.h"
#include "kevrin/classroomwindow/canvas/gadgets/timergadgetsview.h"
#include "openclasswindow.h"

#include <QObject>
#include <QQuickItem>
#include <QStringList>
#include <QWidget>

namespace GadgetsTest {

using OpenClass = VX::Test::OpenClass;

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
