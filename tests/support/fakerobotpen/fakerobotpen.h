#pragma once

#include "sdk/robotpen/robotusbwrapper.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A pen library for tests. Install it before the engine is made; the engine then gets a fresh
// instance with the installed script. Notices go out on the instance's own thread, in the order
// they were queued: raw packets the test sends, and touch points made from the packets the
// engine feeds back (touching packets carry pressure extra / 1000, or 0.5 when extra is 0;
// hovering packets carry 0). Every call on the instance is recorded as one line.
class FakeRobotPen final : public IRobotUsbWrapper {
public:
    struct Device {
        std::string id;
        std::string name;
        uint16_t model = 0;
    };
    struct Script {
        std::vector<Device> devices;
        int padWidth = 14800;
        int padHeight = 8325;
        int openResult = 0;
    };

    // Makes GetInstance return a FakeRobotPen with this script, until uninstall.
    static void install(const Script& script);
    static void uninstall();
    // The instance made last; valid until the engine holding it destroys it.
    static FakeRobotPen* last();
    // Queues a packet on the instance made last, if it still lives; safe while an engine
    // destroys it on another thread. False once it is gone.
    static bool sendRawToLast(uint8_t status, uint16_t x, uint16_t y, uint16_t extra = 0);

    explicit FakeRobotPen(const Script& script);
    ~FakeRobotPen() override;

    std::vector<std::string> calls() const;
    void clearCalls();

    // Queue notices for the library's thread.
    void sendRaw(uint8_t status, uint16_t x, uint16_t y, uint16_t extra = 0);
    void sendTouch(float x, float y, float pressure, int status = 17);
    void sendChanged(int flag);
    void sendValue(int value);
    // Blocks until every queued notice has been delivered.
    void waitIdle();
    // Number of notices handed to the handler so far.
    int delivered() const;

    void registerHandler(int flags, IRobotEventHandler* handler) override;
    int deviceCount() override;
    bool deviceRecord(int index, RobotDeviceRecord* record) override;
    void setDeviceType(int type) override;
    int padWidth() override;
    int padHeight() override;
    void setPressureScale(float scale) override;
    void setSmoothing(uint8_t on) override;
    void setRotation(int degrees) override;
    void setMappedArea(int width, int height) override;
    void setSampleWindow(int value) override;
    int open() override;
    void setReportMode(int mode) override;
    void feedPacket(const RobotPenPacket& packet) override;
    void close() override;

private:
    void record(const std::string& call);
    void post(std::function<void(IRobotEventHandler*)> notice);
    void run();

    const Script m_script;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void(IRobotEventHandler*)>> m_queue;
    std::vector<std::string> m_calls;
    IRobotEventHandler* m_handler = nullptr;
    int m_mappedWidth = 0;
    int m_mappedHeight = 0;
    int m_delivered = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
