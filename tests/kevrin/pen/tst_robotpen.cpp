#include "kevrin/pen/irobotpenenginelistener.h"
#include "kevrin/pen/robotpenwindows.h"

#include "fakerobotpen.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Keeps every notice as one line; safe to call from the library's thread.
class RecordingListener : public VX::IRobotPenEngineListener {
public:
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }
    // Counts finished notices: it goes up after the line is stored, and clear() does not reset it.
    int calls() const { return m_calls.load(); }
    // True while some notice is inside the listener.
    bool busy() const { return m_inside.load() > 0; }
    // Called on the notifying thread after the line is stored and the mutex released, so it may
    // call back into the engine or this listener. It is read without a lock and has to be set
    // before the listener is handed over.
    std::function<void()> onDown;

    void onPenConnected(const std::string& device) override { add("connected " + device); }
    void onPenValue(int value) override { add("value " + std::to_string(value)); }
    void onPenDown(int x, int y) override
    {
        add("down " + std::to_string(x) + " " + std::to_string(y));
        if (onDown)
            onDown();
    }
    void onPenUp(int x, int y) override { add("up " + std::to_string(x) + " " + std::to_string(y)); }
    void onPenMove(const VX::PenSegment& s) override
    {
        char text[160];
        std::snprintf(text, sizeof(text), "%s %g %g %g %g %g", s.isTouching() ? "touch" : "hover", s.x1, s.y1,
                      s.x2, s.y2, s.pressure);
        add(text);
    }
    void onPenChanged(int status) override { add("changed " + std::to_string(status)); }

private:
    void add(const std::string& line)
    {
        // Raised first and lowered last, so busy() covers all of add(). The yield happens outside
        // the lock, which keeps lines() and clear() usable meanwhile.
        ++m_inside;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(line);
        }
        // Long enough for the other thread to try clearing the listener meanwhile.
        std::this_thread::yield();
        ++m_calls;
        --m_inside;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::atomic<int> m_calls{0};
    std::atomic<int> m_inside{0};
};

FakeRobotPen::Script padScript(int width, int height, uint16_t model = 0x6002, int openResult = 0)
{
    FakeRobotPen::Script script;
    script.devices = {{"usb-pen-1", "Pen Pad", model}};
    script.padWidth = width;
    script.padHeight = height;
    script.openResult = openResult;
    return script;
}

QStringList toList(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& line : lines)
        list << QString::fromStdString(line);
    return list;
}

} // namespace

class TestRobotPen : public QObject {
    Q_OBJECT

private slots:
    // Runs after a failed test too, so a fake does not stay installed for
    // theProgramsLibraryFindsNoPen(), which needs the engine without one.
    void cleanup() { FakeRobotPen::uninstall(); }

    void connectCallsTheLibraryInOrder()
    {
        FakeRobotPen::install(padScript(14800, 8325));
        VX::RobotPenWindows engine;
        FakeRobotPen* fake = FakeRobotPen::last();
        QVERIFY(fake);
        RecordingListener listener;
        engine.setListener(&listener);

        std::vector<std::string> names;
        engine.deviceNames(names);
        QCOMPARE(names, std::vector<std::string>{"Pen Pad"});
        QVERIFY(engine.connectDevice(0));
        QVERIFY(engine.isConnected());

        // The order matters. The pad's size is read before the area, which is computed from it:
        // 14800 by 8325 is exactly 16:9 and fills 19200 by 10800. The settings come before open,
        // and the mode is set only once the device is open. count and record appear once, so
        // connecting uses the list that deviceNames() made.
        const QStringList expected{"register 0 handler", "count", "record 0", "type 6", "width", "height",
                                   "scale 1.000000", "smoothing 1", "rotation 0", "area 19200 10800",
                                   "window 180", "open", "mode 19"};
        QCOMPARE(toList(fake->calls()), expected);
        QCOMPARE(toList(listener.lines()), QStringList{"connected usb-pen-1"});

        engine.disconnectDevice();
        QCOMPARE(QString::fromStdString(fake->calls().back()), QString("close"));
        QVERIFY(!engine.isConnected());
    }

    // The pad is scaled until it covers the 19200 by 10800 canvas, and the overhang is split
    // evenly. 4000 by 3000 scales by 4.8 to 19200 by 14400, and (10800 - 14400) / 2 is -1800. 4000
    // by 2000 scales by 5.4 to 21600 by 10800, and (19200 - 21600) / 2 is -1200. 17780 by 10000
    // scales by 1.08 to a width of 19202.4, cut to 19202, which leaves -1.
    void padMapsOntoTheCanvas_data()
    {
        QTest::addColumn<int>("padWidth");
        QTest::addColumn<int>("padHeight");
        QTest::addColumn<int>("mappedWidth");
        QTest::addColumn<int>("mappedHeight");
        QTest::addColumn<int>("offsetX");
        QTest::addColumn<int>("offsetY");
        QTest::newRow("4:3") << 4000 << 3000 << 19200 << 14400 << 0 << -1800;
        QTest::newRow("2:1") << 4000 << 2000 << 21600 << 10800 << -1200 << 0;
        QTest::newRow("16:9") << 1600 << 900 << 19200 << 10800 << 0 << 0;
        QTest::newRow("slightly wider than 16:9") << 17780 << 10000 << 19202 << 10800 << -1 << 0;
    }

    void padMapsOntoTheCanvas()
    {
        QFETCH(int, padWidth);
        QFETCH(int, padHeight);
        QFETCH(int, mappedWidth);
        QFETCH(int, mappedHeight);
        QFETCH(int, offsetX);
        QFETCH(int, offsetY);

        FakeRobotPen::install(padScript(padWidth, padHeight));
        VX::RobotPenWindows engine;
        engine.scanDevices();
        QVERIFY(engine.connectDevice(0));
        QCOMPARE(engine.mappedWidth(), mappedWidth);
        QCOMPARE(engine.mappedHeight(), mappedHeight);
        QCOMPARE(engine.offsetX(), offsetX);
        QCOMPARE(engine.offsetY(), offsetY);
        const auto calls = FakeRobotPen::last()->calls();
        const std::string area = "area " + std::to_string(mappedWidth) + " " + std::to_string(mappedHeight);
        QVERIFY(std::find(calls.begin(), calls.end(), area) != calls.end());

        // A touch at the pad's top-left corner lands at the offsets; the far corner beyond the canvas.
        RecordingListener listener;
        // Set after connecting, so the connected notice is not in the list. Touch points arrive
        // already in mapped units and only get the offsets added: for 4:3 the far corner 19200,
        // 14400 is reported as 19200, 12600.
        engine.setListener(&listener);
        engine.onTouchPoint(0, 0, 0.5f, 0, 17);
        engine.onTouchPoint(float(mappedWidth), float(mappedHeight), 0, 0, 16);
        QCOMPARE(toList(listener.lines()),
                 (QStringList{QString("down %1 %2").arg(offsetX).arg(offsetY),
                              QString("up %1 %2").arg(mappedWidth + offsetX).arg(mappedHeight + offsetY)}));
    }

    // The supported pad models and the device type the library is given for each.
    void supportedModels_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("deviceType");
        // The type cannot be derived from the model's low byte: that works for 0x600E, which gives
        // 14, but 0x6002 gives 6. A close neighbour such as 0x6003 must give -1.
        QTest::newRow("6002") << 0x6002 << 6;
        QTest::newRow("600E") << 0x600E << 14;
        QTest::newRow("600D") << 0x600D << 13;
        QTest::newRow("6021") << 0x6021 << 33;
        QTest::newRow("604A") << 0x604A << 74;
        QTest::newRow("6030") << 0x6030 << 48;
        QTest::newRow("602A") << 0x602A << 42;
        QTest::newRow("unknown 6003") << 0x6003 << -1;
        QTest::newRow("unknown 0") << 0 << -1;
    }
    void supportedModels()
    {
        QFETCH(int, model);
        QFETCH(int, deviceType);
        QCOMPARE(VX::RobotPenWindows::deviceTypeForModel(uint16_t(model)), deviceType);
    }

    // listed tells whether the pad appears among the names, configured whether the attempt gets as
    // far as the open call. An unsupported model is left out of the list, so index 0 names
    // nothing. In the last row open is called and returns 3; after that neither the mode call nor
    // a connected notice may follow.
    void refusedConnections_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("openResult");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("configured");
        QTest::newRow("model 0x6003") << 0x6003 << 0 << 0 << false << false;
        QTest::newRow("index below 0") << 0x6002 << -1 << 0 << true << false;
        QTest::newRow("index beyond the list") << 0x6002 << 1 << 0 << true << false;
        QTest::newRow("library fails to open") << 0x600E << 0 << 3 << true << true;
    }

    void refusedConnections()
    {
        QFETCH(int, model);
        QFETCH(int, index);
        QFETCH(int, openResult);
        QFETCH(bool, listed);
        QFETCH(bool, configured);

        FakeRobotPen::install(padScript(1600, 900, uint16_t(model), openResult));
        VX::RobotPenWindows engine;
        RecordingListener listener;
        engine.setListener(&listener);
        std::vector<std::string> names;
        engine.deviceNames(names);
        QCOMPARE(names.size(), size_t(listed ? 1 : 0));

        QVERIFY(!engine.connectDevice(index));
        QVERIFY(!engine.isConnected());
        const auto calls = FakeRobotPen::last()->calls();
        const bool sawOpen = std::find(calls.begin(), calls.end(), "open") != calls.end();
        QCOMPARE(sawOpen, configured);
        QVERIFY(std::find(calls.begin(), calls.end(), "mode 19") == calls.end());
        QVERIFY(listener.lines().empty());
    }

    void theProgramsLibraryFindsNoPen()
    {
        VX::RobotPenWindows engine;
        std::vector<std::string> names;
        engine.deviceNames(names);
        QVERIFY(names.empty());
        QVERIFY(!engine.connectDevice(0));
    }

    // Status 17 is a touching pen and 16 a lifted one. The 1600 by 900 pad has zero offsets, so
    // coordinates pass unchanged. The first touch gives the down notice, the second only stores a
    // start point, and segments begin with the third.
    void touchReports_data()
    {
        QTest::addColumn<QVariantList>("reports"); // x, y, pressure, status, time
        QTest::addColumn<QStringList>("expected");
        auto r = [](double x, double y, double pressure, int status, int time) {
            return QVariant(QVariantList{x, y, pressure, status, time});
        };
        QTest::newRow("down, start point, then the first segment")
            << QVariantList{r(100, 200, 0.5, 17, 10), r(110, 200, 0.5, 17, 20), r(120, 205, 0.6, 17, 30)}
            << QStringList{"down 100 200", "touch 110 200 120 205 0.6"};
        // The report at 31 comes 1 ms after the segment at 30 and is lost; the one at 33 passes.
        // Its segment starts at 120, the last accepted point, so the stroke has no gap.
        QTest::newRow("a report 1 ms after the last segment is dropped")
            << QVariantList{r(100, 200, 0.5, 17, 10), r(110, 200, 0.5, 17, 20), r(120, 200, 0.5, 17, 30),
                            r(130, 200, 0.5, 17, 31), r(140, 200, 0.5, 17, 33)}
            << QStringList{"down 100 200", "touch 110 200 120 200 0.5", "touch 120 200 140 200 0.5"};
        // 100.4, 200.2 lies on the same whole units with the same status, so it is neither a start
        // point nor, despite its zero pressure, a lift. The third report then only sets the start
        // point.
        QTest::newRow("a repeated report gives nothing")
            << QVariantList{r(100, 200, 0.5, 17, 10), r(100.4, 200.2, 0.0, 17, 20), r(110, 200, 0.5, 17, 30)}
            << QStringList{"down 100 200"};
        // 110.6 to 111.2 is too short a move. The next one is measured from 110.6 again, 1.4 units
        // to 112, so slow movement adds up instead of getting lost.
        QTest::newRow("moves under one unit are dropped")
            << QVariantList{r(100, 200, 0.5, 17, 10), r(110.6, 200, 0.5, 17, 20), r(111.2, 200.5, 0.5, 17, 40),
                            r(112, 200, 0.5, 17, 60)}
            << QStringList{"down 100 200", "touch 110.6 200 112 200 0.5"};
        // Down and up positions are cut to whole units, not rounded: 150.7 gives 150. The second
        // lifted report finds the pen already up and adds nothing.
        QTest::newRow("lifting reports the lifting position")
            << QVariantList{r(100, 200, 0.5, 17, 10), r(150.7, 250.2, 0, 16, 20), r(160, 260, 0, 16, 30)}
            << QStringList{"down 100 200", "up 150 250"};
        QTest::newRow("no pressure while up gives nothing")
            << QVariantList{r(100, 200, 0, 16, 10), r(110, 200, 0, 16, 20)} << QStringList{};
    }

    void touchReports()
    {
        QFETCH(QVariantList, reports);
        QFETCH(QStringList, expected);
        FakeRobotPen::install(padScript(1600, 900));
        VX::RobotPenWindows engine;
        std::atomic<qint64> time{0};
        // The engine reads its time from this variable, so the gaps between reports are exact and
        // nothing has to sleep. The loop sets it before passing each report in.
        engine.setClock([&time] { return time.load(); });
        engine.scanDevices();
        QVERIFY(engine.connectDevice(0));
        RecordingListener listener;
        engine.setListener(&listener);
        for (const QVariant& report : reports) {
            const QVariantList v = report.toList();
            time = v[4].toLongLong();
            engine.onTouchPoint(v[0].toFloat(), v[1].toFloat(), v[2].toFloat(), 0, v[3].toInt());
        }
        QCOMPARE(toList(listener.lines()), expected);
    }

    void hoverPackets_data()
    {
        QTest::addColumn<QVariantList>("packets"); // x, y, time
        QTest::addColumn<QStringList>("expected");
        auto p = [](int x, int y, int time) { return QVariant(QVariantList{x, y, time}); };
        // A 4:3 pad of 4000 x 3000 units: 4.8 canvas units per pad unit, y offset -1800.
        QTest::newRow("first point only starts")
            << QVariantList{p(100, 100, 10)} << QStringList{};
        // 101 times 4.8 is 484.8, cut to 484. 103 times 4.8 is 494.4, cut to 494 before the offset
        // of -1800 is added, which gives -1306; cutting -1305.6 afterwards would give -1305.
        QTest::newRow("segment in canvas units")
            << QVariantList{p(100, 100, 10), p(101, 103, 20)} << QStringList{"hover 480 -1320 484 -1306 0"};
        // The point at 25 comes 5 ms after the one at 20 and is dropped, the point at 26 comes 6
        // ms after it and passes. Its segment starts at 110 pad units, which is 528 on the canvas.
        QTest::newRow("5 ms apart is too soon; the next starts at the last accepted point")
            << QVariantList{p(100, 100, 10), p(110, 100, 20), p(120, 100, 25), p(130, 100, 26)}
            << QStringList{"hover 480 -1320 528 -1320 0", "hover 528 -1320 624 -1320 0"};
        QTest::newRow("no move, no segment")
            << QVariantList{p(100, 100, 10), p(100, 100, 50)} << QStringList{};
    }

    void hoverPackets()
    {
        QFETCH(QVariantList, packets);
        QFETCH(QStringList, expected);
        FakeRobotPen::install(padScript(4000, 3000));
        VX::RobotPenWindows engine;
        std::atomic<qint64> time{0};
        engine.setClock([&time] { return time.load(); });
        engine.scanDevices();
        QVERIFY(engine.connectDevice(0));
        RecordingListener listener;
        engine.setListener(&listener);
        FakeRobotPen* fake = FakeRobotPen::last();
        // Empties the calls made while connecting, so the final check sees only what the packets
        // cause.
        fake->clearCalls();
        for (const QVariant& packet : packets) {
            const QVariantList v = packet.toList();
            time = v[2].toLongLong();
            engine.onRawPacket(RobotPenPacket{16, uint16_t(v[0].toInt()), uint16_t(v[1].toInt()), 0});
        }
        QCOMPARE(toList(listener.lines()), expected);
        // Hovering is not fed back while the pen is up.
        QVERIFY(fake->calls().empty());
    }

    // Raw packets through the library's thread: fed back, turned into touch points, a stroke.
    void rawPacketsBecomeAStroke()
    {
        FakeRobotPen::install(padScript(1600, 900));
        VX::RobotPenWindows engine;
        std::atomic<qint64> time{1000};
        engine.setClock([&time] { return time.load(); });
        RecordingListener listener;
        engine.setListener(&listener);
        engine.scanDevices();
        QVERIFY(engine.connectDevice(0));
        FakeRobotPen* fake = FakeRobotPen::last();
        fake->clearCalls();
        listener.clear();

        // Six packets give five feeds. The first only hovers and is not fed. The first touching
        // one is preceded by a feed of status 0 at the same place, the touching ones then go in
        // unchanged, and the first lifted one goes in to end the stroke. The last one hovers again
        // and is not fed.
        const struct { uint8_t status; uint16_t x, y; } packets[] = {
            {16, 100, 100}, {17, 100, 100}, {17, 110, 100}, {17, 120, 110}, {16, 130, 110}, {16, 140, 110}};
        for (const auto& packet : packets) {
            time += 10;
            fake->sendRaw(packet.status, packet.x, packet.y);
            // The packet is handled on the library's thread. Waiting here keeps the clock from
            // moving on before the engine has read it for this packet.
            fake->waitIdle();
        }
        // 1600 x 900 pad units onto 19200 x 10800: twelve canvas units per pad unit.
        QCOMPARE(toList(fake->calls()),
                 (QStringList{"feed 0 100 100", "feed 17 100 100", "feed 17 110 100", "feed 17 120 110",
                              "feed 16 130 110"}));
        QCOMPARE(toList(listener.lines()),
                 (QStringList{"down 1200 1200", "touch 1320 1200 1440 1320 0.5", "up 1560 1320",
                              // Hovering goes on from the last hover point before the stroke.
                              "hover 1200 1200 1680 1320 0"}));
    }

    void deviceNotices()
    {
        FakeRobotPen::install(padScript(1600, 900));
        VX::RobotPenWindows engine;
        RecordingListener listener;
        engine.setListener(&listener);
        FakeRobotPen* fake = FakeRobotPen::last();
        // A change status reaches the listener one higher than it was sent, while a value arrives
        // unchanged. Both pass although this engine has not connected to a device.
        fake->sendChanged(1);
        fake->sendChanged(0);
        fake->sendValue(7);
        fake->waitIdle();
        QCOMPARE(toList(listener.lines()), (QStringList{"changed 2", "changed 1", "value 7"}));
    }

    // Two engines, the same report: each has its own repeat filter.
    void repeatFilterIsPerEngine()
    {
        FakeRobotPen::install(padScript(1600, 900));
        VX::RobotPenWindows first;
        VX::RobotPenWindows second;
        RecordingListener a;
        RecordingListener b;
        first.setListener(&a);
        second.setListener(&b);
        // Both engines get the same position and status, so a filter shared between them would
        // swallow the second report.
        first.onTouchPoint(50, 60, 0.5f, 0, 17);
        second.onTouchPoint(50, 60, 0.5f, 0, 17);
        QCOMPARE(toList(a.lines()), QStringList{"down 50 60"});
        QCOMPARE(toList(b.lines()), QStringList{"down 50 60"});
    }

    void disconnectStopsNotices()
    {
        FakeRobotPen::install(padScript(1600, 900));
        VX::RobotPenWindows engine;
        RecordingListener listener;
        engine.setListener(&listener);
        engine.scanDevices();
        QVERIFY(engine.connectDevice(0));
        FakeRobotPen* fake = FakeRobotPen::last();
        listener.clear();

        engine.disconnectDevice();
        // Had this touch been taken as the pen coming down, the one at 20, 20 after reconnecting
        // would only set a start point and give no line.
        fake->sendTouch(10, 10, 0.5f);
        fake->sendChanged(1);
        fake->waitIdle();
        QVERIFY(listener.lines().empty());

        // A new connection opens them again.
        QVERIFY(engine.connectDevice(0));
        fake->sendTouch(20, 20, 0.5f);
        fake->waitIdle();
        QCOMPARE(toList(listener.lines()), (QStringList{"connected usb-pen-1", "down 20 20"}));
    }

    // Clearing the listener has to leave no notice running inside it. Called from within a notice
    // it cannot wait for that one, or the library's thread would wait for itself and waitIdle()
    // would not return. The lift sent afterwards finds no listener.
    void clearingTheListenerFromInsideANotice()
    {
        FakeRobotPen::install(padScript(1600, 900));
        VX::RobotPenWindows engine;
        RecordingListener listener;
        listener.onDown = [&engine] { engine.setListener(nullptr); };
        engine.setListener(&listener);
        FakeRobotPen* fake = FakeRobotPen::last();
        fake->sendTouch(10, 10, 0.5f);
        fake->sendTouch(10, 10, 0.0f, 16);
        fake->waitIdle();
        QCOMPARE(toList(listener.lines()), QStringList{"down 10 10"});
    }

    // Notices stream in on the library's thread while this thread connects, disconnects and clears
    // the listener: once setListener(nullptr) returns, the listener is never entered again and may go.
    void noticesRaceWithTheCallersThread()
    {
        FakeRobotPen::install(padScript(1600, 900));
        VX::RobotPenWindows engine;
        engine.scanDevices();
        FakeRobotPen* fake = FakeRobotPen::last();

        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            int i = 0;
            while (!stop.load()) {
                const uint16_t x = uint16_t(100 + (i % 200));
                fake->sendRaw(i % 7 == 0 ? 16 : 17, x, uint16_t(300 - (i % 100)));
                fake->sendValue(i);
                // Lets the library's thread catch up every 64 steps, so the backlog stays bounded.
                if (++i % 64 == 0)
                    fake->waitIdle();
            }
        });

        for (int round = 0; round < 60; ++round) {
            auto listener = std::make_unique<RecordingListener>();
            engine.setListener(listener.get());
            QVERIFY(engine.connectDevice(0));
            // The connected notice counts as one, so a second means that notices from the feeder
            // are arriving before the listener is taken away.
            QTRY_VERIFY(listener->calls() > 1);
            // Odd rounds close the device and even ones leave it open, so the next connectDevice()
            // is tried in both states.
            if (round % 2)
                engine.disconnectDevice();
            engine.setListener(nullptr);
            QVERIFY(!listener->busy());
            // The count is taken after clearing, and the yield gives the other thread a chance to
            // raise it. The listener is then freed at once, so a late notice would enter a dead
            // object.
            const int calls = listener->calls();
            std::this_thread::yield();
            QCOMPARE(listener->calls(), calls);
            listener.reset();
        }
        stop = true;
        feeder.join();
        fake->waitIdle();
    }

    void destructionStopsNoticesFirst()
    {
        FakeRobotPen::install(padScript(1600, 900));
        RecordingListener listener;
        for (int round = 0; round < 20; ++round) {
            auto engine = std::make_unique<VX::RobotPenWindows>();
            engine->setListener(&listener);
            engine->scanDevices();
            QVERIFY(engine->connectDevice(0));
            FakeRobotPen* fake = FakeRobotPen::last();
            // These values are not waited for, so the engine can be destroyed while some are still
            // queued. How many get through depends on timing; the checks only ask that the count
            // stands still once the engine is gone.
            for (int i = 0; i < 200; ++i)
                fake->sendValue(i);
            engine.reset();
            const int calls = listener.calls();
            QVERIFY(!listener.busy());
            std::this_thread::yield();
            QCOMPARE(listener.calls(), calls);
        }
    }
};

// QTRY_VERIFY processes events while it waits, for which the application object made here is
// enough; no GUI is needed. The moc output follows because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestRobotPen)
#include "tst_robotpen.moc"
