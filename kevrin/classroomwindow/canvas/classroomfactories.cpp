/*
 * Keeps the one shared table of makers, built on first use; an empty maker yields null.
 */
#include "kevrin/classroomwindow/canvas/classroomfactories.h"

namespace VX {

ClassroomFactories& classroomFactories()
{
    static ClassroomFactories factories;
    return factories;
}

QWidget* makeWidget(const ClassroomFactories::WidgetMaker& maker, QWidget* parent)
{
    return maker ? maker(parent) : nullptr;
}

} // namespace VX
