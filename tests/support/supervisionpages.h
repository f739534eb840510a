#pragma once

// The supervision window as tests look at it. Header-only; the including test links
// vx_supervision.

#include "kevrin/supervisionwindow/supervisionlistview.h"
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include <QStringList>

namespace VX::Test {

// The course ids of the classes the window's page shows, in cell order (fillers left out).
inline QStringList shownCourseIds(VX::SupervisionWindow* window)
{
    QStringList ids;
    VX::SupervisionListModel* model = window->listView()->listModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row).data(VX::SupervisionListModel::ValidRole).toBool())
            ids << model->index(row).data(VX::SupervisionListModel::CourseIdRole).toString();
    }
    return ids;
}

} // namespace VX::Test
