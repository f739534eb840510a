/*
 * Turns raw pen positions into line segments on the canvas and passes the pen's events to one
 * listener. Touching and hover moves go through the same follow step, each with its own track and
 * interval, so neither disturbs the other's last point or throttle. The first position of a track
 * is only stored; later ones draw from the last accepted point. Pen up empties both tracks.
 * Without a listener the state still advances.
 */
#include "kevrin/pen/spcdpenengine.h"

#include "kevrin/pen/ispcdpenenginelistener.h"

#include <QDateTime>
#include <QString>

#include <cmath>

namespace VX {

namespace {

constexpr qint64 kDownInterval = 11;
constexpr qint64 kHoverInterval = 21;
constexpr int kCanvasWidth = 19200;

std::string toUtf8(const std::wstring& text)
{
    return QString::fromStdWString(text).toStdString();
}

} // namespace

SPCDPenEngine::SPCDPenEngine() = default;
SPCDPenEngine::~SPCDPenEngine() = default;

void SPCDPenEngine::setListener(ISPCDPenEngineListener* listener)
{
    m_listener = listener;
}

void SPCDPenEngine::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

qint64 SPCDPenEngine::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void SPCDPenEngine::onSinkPenConnected(const std::wstring& penId, int a, int b, int c, const std::wstring& name,
                                       int d)
{
    m_penId = penId;
    if (m_listener)
        m_listener->onPenConnected(toUtf8(penId), toUtf8(name), a, b, c, d);
}

void SPCDPenEngine::onSinkPenDisconnected(const std::wstring& penId, int a, int b, int c)
{
    m_penId.clear();
    if (m_listener)
        m_listener->onPenDisconnected(toUtf8(penId), a, b, c);
}

void SPCDPenEngine::onSinkPenDown()
{
    m_penDown = true;
    if (m_listener)
        m_listener->onPenDown();
}

void SPCDPenEngine::onSinkPenUp(const std::wstring&)
{
    m_penDown = false;
    // The next position starts a fresh track, so no segment joins two strokes.
    m_down.has = false;
    m_hover.has = false;
    if (m_listener)
        m_listener->onPenUp();
}

void SPCDPenEngine::onSinkPenMove(const std::wstring&, int rawX, int rawY)
{
    if (!m_penDown)
        return;
    follow(m_down, rawX, rawY, kDownInterval, PenSegment::Touching);
}

void SPCDPenEngine::onSinkPenHover(const std::wstring&, int rawX, int rawY)
{
    follow(m_hover, rawX, rawY, kHoverInterval, 0);
}

void SPCDPenEngine::follow(Track& track, int rawX, int rawY, qint64 interval, quint8 flags)
{
    // Raw (700, 1400) gives x = 19200 - 4800 = 14400 and y = 2400; the offset then makes the
    // segment's y 926.
    const int x = int(std::trunc(kCanvasWidth - rawY * Scale));
    const int y = int(std::trunc(rawX * Scale));
    if (!track.has) {
        // lastSegment is carried over, so the throttle also holds across a pen lift.
        track = Track{true, rawX, rawY, x, y, track.lastSegment};
        return;
    }
    if (rawX == track.rawX && rawY == track.rawY)
        return;
    const qint64 time = now();
    // A dropped move leaves the track untouched, so the next segment covers its distance too.
    // After a segment at 1000 ms, a touching move at 1010 is dropped and one at 1011 is sent.
    if (time - track.lastSegment < interval)
        return;
    track.lastSegment = time;
    PenSegment segment;
    segment.flags = flags;
    segment.x1 = track.x + OffsetX;
    segment.y1 = track.y + OffsetY;
    segment.x2 = x + OffsetX;
    segment.y2 = y + OffsetY;
    segment.pressure = 0;
    track.rawX = rawX;
    track.rawY = rawY;
    track.x = x;
    track.y = y;
    if (m_listener)
        m_listener->onPenMove(segment);
}

} // namespace VX
