/*
 * Plays the pen library inside the test process: install() sets a factory that builds an instance
 * from a copy of the installed script, and the instance answers from that script and logs its
 * calls. Notices are closures queued by post() and run one at a time by run() on the instance's
 * thread. feedPacket() closes the circle by queuing a touch point for a packet handed back to it.
 * m_mutex guards the log, queue, handler and mapped area; g_lastMutex orders sendRawToLast()
 * against the destructor.
 */
#include "fakerobotpen.h"

#include <atomic>
#include <cstring>

namespace {
std::mutex g_installMutex;
FakeRobotPen::Script g_script;
std::atomic<FakeRobotPen*> g_last{nullptr};
// Held while a packet goes to the last instance and while that instance leaves.
std::mutex g_lastMutex;

IRobotUsbWrapper* makeFake()
{
    FakeRobotPen::Script script;
    {
        std::lock_guard<std::mutex> lock(g_installMutex);
        script = g_script;
    }
    auto* fake = new FakeRobotPen(script);
    g_last.store(fake);
    return fake;
}
} // namespace

void FakeRobotPen::install(const Script& script)
{
    {
        std::lock_guard<std::mutex> lock(g_installMutex);
        g_script = script;
    }
    // Set after the script is stored, so the first instance the factory makes already sees it.
    SetInstanceFactory(&makeFake);
}

void FakeRobotPen::uninstall()
{
    SetInstanceFactory(nullptr);
}

FakeRobotPen* FakeRobotPen::last()
{
    return g_last.load();
}

// m_thread is declared last in the class, so the mutex, queue and flags that run() uses exist
// before the thread starts.
FakeRobotPen::FakeRobotPen(const Script& script)
    : m_script(script)
    , m_thread([this] { run(); })
{
}

FakeRobotPen::~FakeRobotPen()
{
    {
        // No packet reaches an instance that is going.
        std::lock_guard<std::mutex> lock(g_lastMutex);
        FakeRobotPen* self = this;
        // Clears the pointer only if it still names this instance; one made later stays
        // registered. A failed exchange writes to its first argument, hence the local copy of
        // this.
        g_last.compare_exchange_strong(self, nullptr);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // run() tests the flag before it takes a notice, so what is still queued is dropped.
        m_stop = true;
    }
    m_wake.notify_all();
    // Waits for a notice in progress, so the instance must not be destroyed from inside its own
    // notice.
    m_thread.join();
}

bool FakeRobotPen::sendRawToLast(uint8_t status, uint16_t x, uint16_t y, uint16_t extra)
{
    // Held across the call, so the destructor cannot get past its first block while the packet is
    // being queued.
    std::lock_guard<std::mutex> lock(g_lastMutex);
    FakeRobotPen* fake = g_last.load();
    if (!fake)
        return false;
    fake->sendRaw(status, x, y, extra);
    return true;
}

std::vector<std::string> FakeRobotPen::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void FakeRobotPen::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void FakeRobotPen::record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(call);
}

void FakeRobotPen::post(std::function<void(IRobotEventHandler*)> notice)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(notice));
    }
    m_wake.notify_all();
}

void FakeRobotPen::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            break;
        auto notice = std::move(m_queue.front());
        m_queue.pop_front();
        // The handler is read at delivery, not when the notice was queued. With none registered
        // the notice is dropped but still counted.
        IRobotEventHandler* handler = m_handler;
        m_busy = true;
        // The handler may call back into this object, for example feedPacket(), which takes
        // m_mutex; holding it here would deadlock.
        lock.unlock();
        if (handler)
            notice(handler);
        lock.lock();
        m_busy = false;
        ++m_delivered;
        if (m_queue.empty())
            m_idle.notify_all();
    }
    m_idle.notify_all();
}

void FakeRobotPen::sendRaw(uint8_t status, uint16_t x, uint16_t y, uint16_t extra)
{
    const RobotPenPacket packet{status, x, y, extra};
    post([packet](IRobotEventHandler* h) { h->onRawPacket(packet); });
}

void FakeRobotPen::sendTouch(float x, float y, float pressure, int status)
{
    post([=](IRobotEventHandler* h) { h->onTouchPoint(x, y, pressure, 0, status); });
}

void FakeRobotPen::sendChanged(int flag)
{
    post([flag](IRobotEventHandler* h) { h->onDeviceChanged(flag, 0); });
}

void FakeRobotPen::sendValue(int value)
{
    post([value](IRobotEventHandler* h) { h->onPenValue(value); });
}

void FakeRobotPen::waitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough, as the last notice may still be running. A touch point queued
    // from inside a notice is waited for too, because it joins the queue before m_busy falls.
    m_idle.wait(lock, [this] { return m_stop || (m_queue.empty() && !m_busy); });
}

int FakeRobotPen::delivered() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_delivered;
}

void FakeRobotPen::registerHandler(int flags, IRobotEventHandler* handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("register " + std::to_string(flags) + (handler ? " handler" : " null"));
    m_handler = handler;
}

int FakeRobotPen::deviceCount()
{
    record("count");
    return int(m_script.devices.size());
}

bool FakeRobotPen::deviceRecord(int index, RobotDeviceRecord* out)
{
    record("record " + std::to_string(index));
    if (index < 0 || index >= int(m_script.devices.size()) || !out)
        return false;
    const Device& device = m_script.devices[size_t(index)];
    // The zeroed record and the limit of size minus one keep both texts terminated; longer ones
    // are cut.
    std::memset(out, 0, sizeof(*out));
    std::strncpy(out->id, device.id.c_str(), sizeof(out->id) - 1);
    std::strncpy(out->name, device.name.c_str(), sizeof(out->name) - 1);
    out->model = device.model;
    return true;
}

void FakeRobotPen::setDeviceType(int type)
{
    record("type " + std::to_string(type));
}

int FakeRobotPen::padWidth()
{
    record("width");
    return m_script.padWidth;
}

int FakeRobotPen::padHeight()
{
    record("height");
    return m_script.padHeight;
}

void FakeRobotPen::setPressureScale(float scale)
{
    record("scale " + std::to_string(scale));
}

void FakeRobotPen::setSmoothing(uint8_t on)
{
    record("smoothing " + std::to_string(int(on)));
}

void FakeRobotPen::setRotation(int degrees)
{
    record("rotation " + std::to_string(degrees));
}

void FakeRobotPen::setMappedArea(int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("area " + std::to_string(width) + " " + std::to_string(height));
    m_mappedWidth = width;
    m_mappedHeight = height;
}

void FakeRobotPen::setSampleWindow(int value)
{
    record("window " + std::to_string(value));
}

int FakeRobotPen::open()
{
    record("open");
    return m_script.openResult;
}

void FakeRobotPen::setReportMode(int mode)
{
    record("mode " + std::to_string(mode));
}

void FakeRobotPen::feedPacket(const RobotPenPacket& packet)
{
    float x = 0;
    float y = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back("feed " + std::to_string(int(packet.status)) + " " + std::to_string(packet.x)
                          + " " + std::to_string(packet.y));
        // Without a pad size there is nothing to scale by, and the point stays at 0, 0.
        if (m_script.padWidth > 0 && m_script.padHeight > 0) {
            // With a pad 14800 wide and a mapped width of 1480, x = 7400 becomes 740. The product
            // is taken in double, so it cannot overflow an int.
            x = float(double(packet.x) * m_mappedWidth / m_script.padWidth);
            y = float(double(packet.y) * m_mappedHeight / m_script.padHeight);
        }
    }
    // A reset packet only restarts the library's stroke; the others become touch points.
    if (packet.status == 0)
        return;
    const float pressure = packet.status == 17 ? (packet.extra ? packet.extra / 1000.0f : 0.5f) : 0.0f;
    // Called with m_mutex released, since post() locks it again.
    sendTouch(x, y, pressure, packet.status);
}

void FakeRobotPen::close()
{
    record("close");
}
