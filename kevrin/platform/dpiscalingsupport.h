#pragma once

namespace VX {

// The screen's DPI relative to 96, for sizing the main window by hand.
class DpiScalingSupport {
public:
    static float dpiScaleFactor();
    // Process DPI awareness is a Windows notion; Qt handles it here.
    static void setDpiAwarenessWin7() {}
    static void setDpiAwarenessWin10() {}
};

} // namespace VX
