/*
 * Maps a USB pen's reports onto the canvas and hands them to one listener. Raw packets enter at
 * onRawPacket, which makes hover segments itself and feeds touching packets to the library; stroke
 * points enter at onTouchPoint, which turns them into down, segment and up. The two share
 * m_penDown and m_feeding, so hover stays silent during a stroke. Handlers decide under the lock,
 * copy the values out and go through deliver once it is released. A scan has to precede
 * connectDevice, whose index points into the list the scan leaves.
 */
#include "kevrin/pen/robotpenwindows.h"

#include "kevrin/pen/irobotpenenginelistener.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VX {

namespace {

struct SupportedModel {
    uint16_t model;
    int deviceType;
};

// Doubles as the support filter: scanDevices drops a device whose model has no row here.
constexpr SupportedModel kSupportedModels[] = {
    {0x6002, 6}, {0x600E, 14}, {0x600D, 13}, {0x6021, 33}, {0x604A, 74}, {0x6030, 48}, {0x602A, 42},
};

// 19200 / 10800, the canvas's own aspect, which decides the axis that overflows in connectDevice.
constexpr double kCanvasAspect = 1.7777777777777777;
// Milliseconds, compared with a strict greater-than: hover segments are at least 6 ms apart, touch
// segments at least 2.
constexpr qint64 kHoverInterval = 5;
constexpr qint64 kTouchInterval = 1;
constexpr int kOpenReportMode = 19;
constexpr int kSampleWindow = 180;
// Raw packet statuses that onRawPacket tells apart; packets with other values are still fed while
// a stroke runs.
constexpr uint8_t kTouching = 17;
constexpr uint8_t kHovering = 16;

// The engines delivering on this thread right now, so that clearing the listener from inside a
// listener call does not wait for itself.
thread_local std::vector<const RobotPenWindows*> t_delivering;

// A count, not a flag, because a listener call can lead to another delivery on the same thread.
int deliveringDepth(const RobotPenWindows* engine)
{
    return int(std::count(t_delivering.begin(), t_delivering.end(), engine));
}

// The length is bounded by the array size, so a record filled to its last byte without a
// terminator is still read within bounds.
std::string recordText(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

} // namespace

RobotPenWindows::RobotPenWindows()
    : m_library(GetInstance())
{
    m_library->registerHandler(0, this);
}

RobotPenWindows::~RobotPenWindows()
{
    bool connected = false;
    {
        // Notices stop before the device closes, and the lock is released before the library is
        // called.
        std::unique_lock<std::mutex> lock(m_mutex);
        drainLocked(lock);
        m_listener = nullptr;
        connected = m_connected;
        m_connected = false;
    }
    if (connected)
        m_library->close();
    DestroyInstance(m_library);
}

int RobotPenWindows::deviceTypeForModel(uint16_t model)
{
    for (const SupportedModel& supported : kSupportedModels) {
        if (supported.model == model)
            return supported.deviceType;
    }
    return -1;
}

// Reads m_clock, so the caller must hold m_mutex.
qint64 RobotPenWindows::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

void RobotPenWindows::setClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

// Closing the gate first means no new call can start during the wait. Calls on this thread are
// subtracted because they cannot finish until this returns. The gate stays closed until the next
// successful connectDevice.
void RobotPenWindows::drainLocked(std::unique_lock<std::mutex>& lock)
{
    m_noticesOpen = false;
    const int own = deliveringDepth(this);
    m_drained.wait(lock, [this, own] { return m_callsRunning <= own; });
}

void RobotPenWindows::setListener(IRobotPenEngineListener* listener)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_listener = listener;
    // Calls to the previous listener that already started finish before we return.
    const int own = deliveringDepth(this);
    m_drained.wait(lock, [this, own] { return m_callsRunning <= own; });
}

// Runs the notice synchronously on the calling thread, or drops it when notices are closed or
// there is no listener. The caller must not hold m_mutex.
void RobotPenWindows::deliver(const Notice& notice)
{
    IRobotPenEngineListener* listener = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_noticesOpen || !m_listener)
            return;
        listener = m_listener;
        // Counted under the same lock that read the listener, so setListener either sees this call
        // and waits for it or has already replaced the pointer.
        ++m_callsRunning;
    }
    t_delivering.push_back(this);
    notice(listener);
    t_delivering.pop_back();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_callsRunning;
    }
    m_drained.notify_all();
}

void RobotPenWindows::scanDevices()
{
    // Built in a local list so the library is queried without the lock. Unreadable and unsupported
    // devices are skipped, so positions here can differ from the library's own indexes.
    std::vector<RobotDeviceRecord> devices;
    const int count = m_library->deviceCount();
    for (int i = 0; i < count; ++i) {
        RobotDeviceRecord record{};
        if (!m_library->deviceRecord(i, &record))
            continue;
        if (deviceTypeForModel(record.model) >= 0)
            devices.push_back(record);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices = std::move(devices);
}

// Nothing to stop: scanDevices finishes its search before it returns.
void RobotPenWindows::stopSearch()
{
}

// Rescans, then appends without clearing. The positions match connectDevice's index only if names
// was empty, and only until the next scan.
void RobotPenWindows::deviceNames(std::vector<std::string>& names)
{
    scanDevices();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const RobotDeviceRecord& record : m_devices)
        names.push_back(recordText(record.name, sizeof(record.name)));
}

bool RobotPenWindows::connectDevice(int index)
{
    RobotDeviceRecord record{};
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (index < 0 || index >= int(m_devices.size()))
            return false;
        // Copied, because another scan may replace the list once the lock is released.
        record = m_devices[size_t(index)];
    }
    const int type = deviceTypeForModel(record.model);
    if (type < 0)
        return false;

    m_library->setDeviceType(type);
    const int width = m_library->padWidth();
    const int height = m_library->padHeight();
    // A pad without a size cannot be mapped.
    if (width <= 0 || height <= 0)
        return false;

    // Cover the whole canvas keeping the pad's aspect; its margins fall outside the canvas.
    const double ratio = double(width) / double(height);
    int mappedWidth = CanvasWidth;
    int mappedHeight = CanvasHeight;
    int offsetX = 0;
    int offsetY = 0;
    if (ratio > kCanvasAspect) {
        // A 20000 x 10000 pad has ratio 2.0: the mapped width becomes 21600, offsetX is -1200 and
        // both scales are 1.08. Offsets are thus zero or negative.
        mappedWidth = std::max(CanvasWidth, int(std::trunc(ratio * CanvasHeight)));
        offsetX = (CanvasWidth - mappedWidth) / 2;
    } else {
        // A 15000 x 10000 pad has ratio 1.5: the mapped height becomes 12800 and offsetY is -1000.
        // The max keeps truncation from leaving the area smaller than the canvas.
        mappedHeight = std::max(CanvasHeight, int(std::trunc(CanvasWidth / ratio)));
        offsetY = (CanvasHeight - mappedHeight) / 2;
    }
    {
        // Stored before open(), so the first packets already find the right mapping.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mappedWidth = mappedWidth;
        m_mappedHeight = mappedHeight;
        m_offsetX = offsetX;
        m_offsetY = offsetY;
        m_scaleX = double(mappedWidth) / width;
        m_scaleY = double(mappedHeight) / height;
    }

    m_library->setPressureScale(m_pressureScale);
    m_library->setSmoothing(m_smoothing);
    m_library->setRotation(0);
    m_library->setMappedArea(mappedWidth, mappedHeight);
    m_library->setSampleWindow(kSampleWindow);
    if (m_library->open() != 0)
        return false;
    m_library->setReportMode(kOpenReportMode);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connected = true;
        // Opened only after open() succeeded and before onPenConnected, which would otherwise be
        // dropped after an earlier disconnect.
        m_noticesOpen = true;
    }
    const std::string device = recordText(record.id, sizeof(record.id));
    deliver([device](IRobotPenEngineListener* listener) { listener->onPenConnected(device); });
    return true;
}

// Sends no notice of its own, and a stroke in progress gets no onPenUp. Clearing the stroke state
// lets the next connection start with a fresh pen-down.
void RobotPenWindows::disconnectDevice()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        drainLocked(lock);
        m_connected = false;
        m_penDown = false;
        m_feeding = false;
        m_hasTouch = false;
        m_hasHover = false;
    }
    m_library->close();
}

bool RobotPenWindows::isConnected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connected;
}

int RobotPenWindows::mappedWidth() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mappedWidth;
}

int RobotPenWindows::mappedHeight() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mappedHeight;
}

// Zero or negative; added to mapped coordinates to get canvas ones.
int RobotPenWindows::offsetX() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_offsetX;
}

int RobotPenWindows::offsetY() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_offsetY;
}

void RobotPenWindows::onDeviceChanged(int flag, int)
{
    const int status = flag != 0 ? 2 : 1;
    deliver([status](IRobotPenEngineListener* listener) { listener->onPenChanged(status); });
}

// Only stored; the listener is not told.
void RobotPenWindows::onDeviceInfo(const RobotDeviceInfo& info)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deviceInfo = info;
}

void RobotPenWindows::onPenValue(int value)
{
    deliver([value](IRobotPenEngineListener* listener) { listener->onPenValue(value); });
}

// Key reports end here, as the listener interface has no notice for them.
void RobotPenWindows::onKeyPressed(int)
{
}

void RobotPenWindows::onKeyReleased(int)
{
}

void RobotPenWindows::onRawPacket(const RobotPenPacket& packet)
{
    bool feedReset = false;
    bool feedPacket = false;
    bool sendHover = false;
    PenSegment hover;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_noticesOpen)
            return;
        // True only on the change into touching, so each contact starts with one zeroed packet at
        // the same position.
        feedReset = m_lastStatus != kTouching && packet.status == kTouching;
        // m_feeding keeps packets flowing after the status leaves touching, until onTouchPoint has
        // seen the pressure drop and ended the stroke.
        feedPacket = m_feeding || packet.status == kTouching;
        if (packet.status == kHovering && !m_penDown) {
            const double x = packet.x;
            const double y = packet.y;
            // The first hover point only serves as the start of a later segment.
            if (!m_hasHover) {
                m_hasHover = true;
                m_hoverX = x;
                m_hoverY = y;
            } else if ((std::abs(x - m_hoverX) >= 1 || std::abs(y - m_hoverY) >= 1)
                       && now() - m_lastHoverTime > kHoverInterval) {
                // The start point moves only when a segment is sent, so movement held back by the
                // throttle is covered by the next segment instead of leaving a gap.
                m_lastHoverTime = now();
                hover.flags = 0;
                // Raw positions are in pad units and need scaling first: on the 20000-wide pad, x
                // = 10000 gives 10800 - 1200 = 9600, the canvas centre.
                hover.x1 = std::trunc(m_hoverX * m_scaleX) + m_offsetX;
                hover.y1 = std::trunc(m_hoverY * m_scaleY) + m_offsetY;
                hover.x2 = std::trunc(x * m_scaleX) + m_offsetX;
                hover.y2 = std::trunc(y * m_scaleY) + m_offsetY;
                hover.pressure = 0;
                sendHover = true;
                m_hoverX = x;
                m_hoverY = y;
            }
        }
        m_lastStatus = packet.status;
    }
    // Fed outside the lock, so a report the library makes from inside the call can take it.
    if (feedReset)
        m_library->feedPacket(RobotPenPacket{0, packet.x, packet.y, 0});
    if (feedPacket)
        m_library->feedPacket(packet);
    if (sendHover)
        deliver([hover](IRobotPenEngineListener* listener) { listener->onPenMove(hover); });
}

void RobotPenWindows::onTouchPoint(float fx, float fy, float pressure, int, int status)
{
    enum class Send { Nothing, Down, Up, Segment } send = Send::Nothing;
    int px = 0;
    int py = 0;
    PenSegment segment;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_noticesOpen)
            return;
        const int ix = int(std::trunc(fx));
        const int iy = int(std::trunc(fy));
        // Compared after truncation: 100.2 and 100.9 count as the same position.
        if (m_haveLastReport && ix == m_lastReportX && iy == m_lastReportY && status == m_lastReportStatus)
            return;
        m_haveLastReport = true;
        m_lastReportX = ix;
        m_lastReportY = iy;
        m_lastReportStatus = status;

        const double x = fx;
        const double y = fy;
        if (pressure > 0) {
            if (!m_penDown) {
                m_penDown = true;
                m_feeding = true;
                // The next report with pressure becomes the start of the first segment; the down
                // point itself goes out only through onPenDown.
                m_hasTouch = false;
                px = int(std::trunc(m_offsetX + x));
                py = int(std::trunc(m_offsetY + y));
                send = Send::Down;
            } else if (!m_hasTouch) {
                m_hasTouch = true;
                m_touchX = x;
                m_touchY = y;
            } else if ((std::abs(x - m_touchX) >= 1 || std::abs(y - m_touchY) >= 1)
                       && now() - m_lastTouchTime > kTouchInterval) {
                m_lastTouchTime = now();
                segment.flags = PenSegment::Touching;
                // Touch points are already in mapped units, so only the offset is added, and
                // fractions are kept.
                segment.x1 = m_offsetX + m_touchX;
                segment.y1 = m_offsetY + m_touchY;
                segment.x2 = m_offsetX + x;
                segment.y2 = m_offsetY + y;
                segment.pressure = pressure;
                send = Send::Segment;
                m_touchX = x;
                m_touchY = y;
            }
        } else if (m_penDown) {
            m_penDown = false;
            m_feeding = false;
            m_hasTouch = false;
            px = int(std::trunc(m_offsetX + x));
            py = int(std::trunc(m_offsetY + y));
            send = Send::Up;
        }
    }
    switch (send) {
    case Send::Down:
        deliver([px, py](IRobotPenEngineListener* listener) { listener->onPenDown(px, py); });
        break;
    case Send::Up:
        deliver([px, py](IRobotPenEngineListener* listener) { listener->onPenUp(px, py); });
        break;
    case Send::Segment:
        deliver([segment](IRobotPenEngineListener* listener) { listener->onPenMove(segment); });
        break;
    case Send::Nothing:
        break;
    }
}

} // namespace VX
