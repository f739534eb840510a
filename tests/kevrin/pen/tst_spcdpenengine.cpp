/*
 * Drives VX::SPCDPenEngine with raw pen events and compares the text lines written by a recording
 * listener with the expected ones. init() gives each test and each data row a new engine, an empty
 * recording and a hand-set clock in m_time, so throttling is checked without real waiting.
 * strokes() replays small event scripts from its table; the remaining tests call the sink methods
 * directly to check the pen state, the connection texts and a null listener.
 */
#include "kevrin/pen/ispcdpenenginelistener.h"
#include "kevrin/pen/spcdpenengine.h"

#include <QtTest>

#include <memory>

namespace {

class RecordingListener : public VX::ISPCDPenEngineListener {
public:
    QStringList lines;

    void onPenConnected(const std::string& penId, const std::string& name, int a, int b, int c, int d) override
    {
        lines << QString("connected %1 %2 %3 %4 %5 %6")
                     .arg(QString::fromStdString(penId), QString::fromStdString(name))
                     .arg(a).arg(b).arg(c).arg(d);
    }
    void onPenDisconnected(const std::string& penId, int a, int b, int c) override
    {
        lines << QString("disconnected %1 %2 %3 %4").arg(QString::fromStdString(penId)).arg(a).arg(b).arg(c);
    }
    void onPenMove(const VX::PenSegment& s) override
    {
        // The segment is written as start point, then end point, so an expected line also shows
        // which earlier position the engine had kept.
        lines << QString("%1 %2 %3 %4 %5")
                     .arg(s.isTouching() ? "touch" : "hover")
                     .arg(s.x1).arg(s.y1).arg(s.x2).arg(s.y2);
    }
    void onPenUp() override { lines << "up"; }
    void onPenDown() override { lines << "down"; }
};

} // namespace

class TestSPCDPenEngine : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<VX::SPCDPenEngine> m_engine;
    RecordingListener m_listener;
    qint64 m_time = 0;

private slots:
    void init()
    {
        m_engine = std::make_unique<VX::SPCDPenEngine>();
        m_listener.lines.clear();
        m_time = 1000;
        m_engine->setListener(&m_listener);
        // The engine gets the time through this lambda when it asks for it, so m_time has to be
        // set before the event is sent.
        m_engine->setClock([this] { return m_time; });
    }

    // Events are a kind letter, raw x, raw y and the clock: d down, u up, m move, h hover.
    void strokes_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");
        // Screen x follows raw y and screen y follows raw x, both scaled by 24/7: x = (5600 -
        // 1400) * 24/7 = 14400, y = 700 * 24/7 - 1474 = 926. The first move has no predecessor and
        // reports nothing.
        QTest::newRow("quarter turn, offsets on the segment")
            << QStringList{"d", "m 700 1400 1000", "m 707 1407 1020"}
            << QStringList{"down", "touch 14400 926 14376 950"};
        // Points beyond the edge are not clamped: (5600 - 5603) * 24/7 is about -10.3 and is
        // reported as -10.
        QTest::newRow("past the canvas edge")
            << QStringList{"d", "m 1000 5600 1000", "m 1001 5603 1020"}
            << QStringList{"down", "touch 0 1954 -10 1958"};
        // The passing move starts at 14376 950, so the dropped point at 1030 did not replace the
        // last position.
        QTest::newRow("moves 10 ms apart are dropped, 11 ms pass")
            << QStringList{"d", "m 700 1400 1000", "m 707 1407 1020", "m 0 0 1030", "m 700 1400 1031"}
            << QStringList{"down", "touch 14400 926 14376 950", "touch 14376 950 14400 926"};
        // The repeat at 1050 must not restart the throttle, or the move at 1060, only 10 ms later,
        // would be dropped.
        QTest::newRow("a repeated position is ignored")
            << QStringList{"d", "m 700 1400 1000", "m 700 1400 1050", "m 707 1407 1060"}
            << QStringList{"down", "touch 14400 926 14376 950"};
        QTest::newRow("moves without the pen down are ignored")
            << QStringList{"m 700 1400 1000", "m 707 1407 1050"} << QStringList{};
        // The segment at 1030 restarts the wait: 1050 is 20 ms later and is dropped, 1051 is 21 ms
        // later and passes.
        QTest::newRow("hover throttle is 21 ms")
            << QStringList{"h 700 1400 1000", "h 0 0 1030", "h 707 1407 1050", "h 700 1400 1051"}
            << QStringList{"hover 14400 926 19200 -1474", "hover 19200 -1474 14400 926"};
        QTest::newRow("hover goes on while the pen is down")
            << QStringList{"d", "h 700 1400 1000", "h 707 1407 1030"}
            << QStringList{"down", "hover 14400 926 14376 950"};
        // If pen up kept the old points, the move and the hover at 1100 would each report a
        // segment. Instead they become new starting points, and the move at 1200 is the first with
        // a predecessor.
        QTest::newRow("pen up forgets both positions")
            << QStringList{"d", "m 700 1400 1000", "h 0 0 1000", "u", "d", "m 707 1407 1100", "h 700 1400 1100",
                           "m 700 1400 1200"}
            << QStringList{"down", "up", "down", "touch 14376 950 14400 926"};
    }

    void strokes()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        const std::wstring pen = L"pen";
        for (const QString& event : events) {
            const QStringList f = event.split(' ');
            // The events d and u have a single field and leave the clock where it was.
            if (f.size() == 4)
                m_time = f[3].toLongLong();
            if (f[0] == "d")
                m_engine->onSinkPenDown();
            else if (f[0] == "u")
                m_engine->onSinkPenUp(pen);
            else if (f[0] == "m")
                m_engine->onSinkPenMove(pen, f[1].toInt(), f[2].toInt());
            else if (f[0] == "h")
                m_engine->onSinkPenHover(pen, f[1].toInt(), f[2].toInt());
        }
        QCOMPARE(m_listener.lines, expected);
    }

    void upAndDownFollowThePen()
    {
        m_engine->onSinkPenDown();
        QVERIFY(m_engine->isPenDown());
        m_engine->onSinkPenUp(L"pen");
        QVERIFY(!m_engine->isPenDown());
        QCOMPARE(m_listener.lines, (QStringList{"down", "up"}));
    }

    void connectionTextsBecomeUtf8()
    {
        // The sink takes the name after three numbers, while the listener gets it second, ahead of
        // the four numbers.
        m_engine->onSinkPenConnected(L"AJ-\u7B14-01", 1, 2, 3, L"Stift \u00E4", 4);
        QCOMPARE(m_engine->currentPenId(), std::wstring(L"AJ-\u7B14-01"));
        m_engine->onSinkPenDisconnected(L"AJ-\u7B14-01", 5, 6, 7);
        QVERIFY(m_engine->currentPenId().empty());
        QCOMPARE(m_listener.lines, (QStringList{QString::fromUtf8("connected AJ-\xE7\xAC\x94-01 Stift \xC3\xA4 1 2 3 4"),
                                                QString::fromUtf8("disconnected AJ-\xE7\xAC\x94-01 5 6 7")}));
    }

    void withoutAListenerOnlyTheStateMoves()
    {
        m_engine->setListener(nullptr);
        m_engine->onSinkPenDown();
        m_engine->onSinkPenMove(L"pen", 700, 1400);
        m_engine->onSinkPenMove(L"pen", 707, 1407);
        QVERIFY(m_engine->isPenDown());
        QVERIFY(m_listener.lines.isEmpty());
    }
};

// No widgets are used, so the test runs without a GUI. The moc include is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSPCDPenEngine)
#include "tst_spcdpenengine.moc"
