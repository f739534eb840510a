#pragma once

#include <QMetaType>

// A shared region in pixels of the picker window, which covers the primary screen.
struct ShareRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Q_DECLARE_METATYPE(ShareRect)
