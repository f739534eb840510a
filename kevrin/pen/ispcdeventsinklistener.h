#pragma once

#include <string>

namespace VX {

// What the streaming pen's event sink reports, one operation per pen event. Texts arrive wide, as
// the streaming service sends them; raw positions are in the pen's own units.
class ISPCDEventSinkListener {
public:
    virtual ~ISPCDEventSinkListener() = default;
    virtual void onSinkPenConnected(const std::wstring& penId, int a, int b, int c, const std::wstring& name,
                                    int d) = 0;
    virtual void onSinkPenDisconnected(const std::wstring& penId, int a, int b, int c) = 0;
    virtual void onSinkPenMove(const std::wstring& penId, int rawX, int rawY) = 0;
    virtual void onSinkPenUp(const std::wstring& penId) = 0;
    // An event the engine ignores.
    virtual void onSinkOther() {}
    virtual void onSinkPenDown() = 0;
    virtual void onSinkPenHover(const std::wstring& penId, int rawX, int rawY) = 0;
};

} // namespace VX
