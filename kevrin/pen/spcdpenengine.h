#pragma once

#include "kevrin/pen/ispcdeventsinklistener.h"
#include "kevrin/pen/pensegment.h"

#include <QtGlobal>

#include <functional>
#include <string>

namespace VX {

class ISPCDPenEngineListener;

// The streaming pen engine: turns the pen's events, fed through ISPCDEventSinkListener, into
// pen-down, pen-up and segment notices in logical canvas units. The pen's axes are a quarter turn
// from the canvas's: canvas x = 19200 - y * 24/7, canvas y = x * 24/7; segments carry the offsets
// (0, -1474). Pen moves closer than 11 ms and hover moves closer than 21 ms are dropped.
// Calls come on one thread at a time; the listener is set before events arrive.
class SPCDPenEngine : public ISPCDEventSinkListener {
public:
    using Clock = std::function<qint64()>;

    static constexpr double Scale = 3.4285714285714284;
    static constexpr int OffsetX = 0;
    static constexpr int OffsetY = -1474;

    SPCDPenEngine();
    ~SPCDPenEngine() override;

    void setListener(ISPCDPenEngineListener* listener);
    // Milliseconds since the epoch; tests drive the throttles with their own clock.
    void setClock(Clock clock);
    std::wstring currentPenId() const { return m_penId; }
    bool isPenDown() const { return m_penDown; }

    void onSinkPenConnected(const std::wstring& penId, int a, int b, int c, const std::wstring& name,
                            int d) override;
    void onSinkPenDisconnected(const std::wstring& penId, int a, int b, int c) override;
    void onSinkPenMove(const std::wstring& penId, int rawX, int rawY) override;
    void onSinkPenUp(const std::wstring& penId) override;
    void onSinkPenDown() override;
    void onSinkPenHover(const std::wstring& penId, int rawX, int rawY) override;

private:
    struct Track {
        bool has = false;
        int rawX = 0;
        int rawY = 0;
        int x = 0;
        int y = 0;
        qint64 lastSegment = 0;
    };

    // Moves the track to the raw position, sending a segment when it is due.
    void follow(Track& track, int rawX, int rawY, qint64 interval, quint8 flags);
    qint64 now() const;

    ISPCDPenEngineListener* m_listener = nullptr;
    Clock m_clock;
    std::wstring m_penId;
    bool m_penDown = false;
    Track m_down;
    Track m_hover;
};

} // namespace VX
