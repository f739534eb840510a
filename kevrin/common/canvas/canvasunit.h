#pragma once

namespace VX {

// The logical canvas every member shares, whatever its window size.
constexpr int CanvasLogicalWidth = 19200;
constexpr int CanvasLogicalHeight = 10800;

// The pixel size of the area the canvas is shown in; 0 x 0 until the canvas view sets it.
void setCanvasPixelSize(int width, int height);

// Logical units to pixels and back. The integer forms truncate toward zero; with the pixel
// size on that axis still 0 every form hands its input back.
int logicalToPixelX(int value);
double logicalToPixelX(double value);
int pixelToLogicalX(int value);
double pixelToLogicalX(double value);
int logicalToPixelY(int value);
double logicalToPixelY(double value);
int pixelToLogicalY(int value);
double pixelToLogicalY(double value);

} // namespace VX
