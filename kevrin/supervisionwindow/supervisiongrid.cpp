/*
 * Works out how many thumbnail cells fit on the screen and how large the window must be. The
 * results live in file-level variables shared by the static getters. pageSize computes them on
 * demand, while the size, column, row and position getters return the last result, so pageSize or
 * computeGrid has to run first.
 */
#include "kevrin/supervisionwindow/supervisionwindow.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace VX {

namespace {

constexpr int kCellWidth = 160;
constexpr int kCellHeight = 120;
constexpr int kSpacing = 4;
constexpr int kTitleBarHeight = 34;
constexpr int kToolBand = 50;
// Equals 11 columns times 9 rows, the two limits below.
constexpr int kCellCap = 99;
constexpr int kCapColumns = 11;
constexpr int kCapRows = 9;
constexpr QSize kCapWindowSize(1841, 1224);

int g_columns = 0;
int g_rows = 0;
bool g_computed = false;
QSize g_windowSize(0, 0);
std::function<QSize()> g_sizeSource;

QSize availableSize()
{
    // A source that has been set takes precedence over the real screen.
    if (g_sizeSource)
        return g_sizeSource();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableSize();
    return QSize();
}

int verticalExtra()
{
    return kTitleBarHeight + SupervisionWindow::verticalMargin() + kToolBand;
}

// Ten columns need 164 * 10 + 4 = 1644 pixels, plus two margins and 1. The height counts more
// margin than computeGrid reserves, so it is cut to the screen.
QSize gridWindowSize(int columns, int rows, const QSize& available)
{
    const int width = (kCellWidth + kSpacing) * columns + kSpacing + 2 * SupervisionWindow::horizontalMargin() + 1;
    const int height = std::min((kCellHeight + kSpacing) * rows + kSpacing
                                    + 2 * SupervisionWindow::verticalMargin() + verticalExtra(),
                                available.height());
    return QSize(width, height);
}

} // namespace

int SupervisionWindow::computeGrid()
{
    const QSize available = availableSize();
    // One gap is taken off first, then cells with their gap are counted: a width of 1920 gives
    // 1916 / 164 = 11.68, so 11 columns.
    int columns = static_cast<int>(std::floor(static_cast<float>(available.width() - kSpacing)
                                              / static_cast<float>(kCellWidth + kSpacing)));
    int rows = static_cast<int>(std::floor(static_cast<float>(available.height() - verticalExtra() - kSpacing)
                                           / static_cast<float>(kCellHeight + kSpacing)));
    // Without a screen the size is -1 by -1 and the division rounds down to -1.
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    QSize size;
    // 15 by 12 cells become 11 by 9. The sides are limited separately, so 25 by 4 becomes 11 by 4,
    // well below the cap.
    if (columns * rows > kCellCap) {
        // Never more cells than the screen holds, and the large window only where it fits.
        columns = std::min(columns, kCapColumns);
        rows = std::min(rows, kCapRows);
        if (available.width() >= kCapWindowSize.width() && available.height() >= kCapWindowSize.height())
            size = kCapWindowSize;
        else
            size = gridWindowSize(columns, rows, available);
    } else {
        size = gridWindowSize(columns, rows, available);
    }
    g_columns = columns;
    g_rows = rows;
    g_windowSize = size;
    g_computed = true;
    return columns * rows;
}

int SupervisionWindow::pageSize()
{
    if (!g_computed)
        computeGrid();
    // A page is exactly what the grid shows: a larger one would hide classes without scroll bars.
    return std::max(1, g_columns * g_rows);
}

QSize SupervisionWindow::windowSize()
{
    return g_windowSize;
}

int SupervisionWindow::columnCount()
{
    return g_columns;
}

int SupervisionWindow::rowCount()
{
    return g_rows;
}

// Depends on a computed window size. With 1920 by 1040 available and a window of 1841 by 1040, x
// is 960 - 920 = 40 and y is 0, which becomes -5.
QPoint SupervisionWindow::centredPosition()
{
    const QSize available = availableSize();
    const int x = std::max(0, available.width() / 2 - g_windowSize.width() / 2);
    const int y = available.height() / 2 - g_windowSize.height() / 2;
    return QPoint(x, y > 0 ? y : -5);
}

void SupervisionWindow::setAvailableSizeSource(std::function<QSize()> source)
{
    g_sizeSource = std::move(source);
    // The old numbers stay readable until pageSize or computeGrid runs again.
    g_computed = false;
}

} // namespace VX
