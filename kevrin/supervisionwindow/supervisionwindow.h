#pragma once

#include "base/widgets/shadowdlg.h"

#include <QPoint>
#include <QSize>

#include <functional>

namespace VX {

// The grid of live class thumbnails: one page of running classes fills the primary screen.
class SupervisionWindow : public ShadowDlg {
    Q_OBJECT
public:
    // Grid of the primary screen's available area; the result is columns x rows.
    static int computeGrid();
    static int pageSize();
    static QSize windowSize();
    static QPoint centredPosition();
    static int horizontalMargin() { return 16; }
    static int verticalMargin() { return 8; }
    static int columnCount();
    static int rowCount();

    // Where the available screen size comes from; null restores the primary screen.
    static void setAvailableSizeSource(std::function<QSize()> source);
};

} // namespace VX
