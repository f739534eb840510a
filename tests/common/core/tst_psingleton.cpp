/*
 * Checks that a PSingleton type is built once when eight threads ask for it together, and that one
 * such type's constructor can fetch another. The probe constructors count their runs in file-wide
 * atomics, which the tests compare with 1. Both tests run in one process and share the same
 * instances, so the second still expects a single SlowProbe construction.
 */
#include "common/core/psingleton.h"
#include "testenvironment.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace {
std::atomic<int> g_slowMade{0};
std::atomic<int> g_outerMade{0};
} // namespace

class SlowProbe : public PSingleton<SlowProbe> {
    friend class PSingleton<SlowProbe>;
    SlowProbe()
    {
        ++g_slowMade;
        // Widens the window in which other threads race for the instance.
        QThread::msleep(50);
    }
};

class OuterProbe : public PSingleton<OuterProbe> {
public:
    SlowProbe* inner = nullptr;

private:
    friend class PSingleton<OuterProbe>;
    // Reaches another single instance while the shared lock is held.
    OuterProbe() : inner(SlowProbe::getInstance()) { ++g_outerMade; }
};

class TestPSingleton : public QObject {
    Q_OBJECT
private slots:
    void oneInstanceUnderRace()
    {
        constexpr int kThreads = 8;
        std::vector<SlowProbe*> seen(kThreads, nullptr);
        std::vector<std::unique_ptr<QThread>> threads;
        // Each lambda writes its own slot of the presized vector, so the writes need no lock; i is
        // captured by value because the loop goes on changing it.
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back(QThread::create([&seen, i] { seen[i] = SlowProbe::getInstance(); }));
        for (auto& thread : threads)
            thread->start();
        // seen may be read only after these waits, since a thread still running could yet write
        // its slot.
        for (auto& thread : threads)
            QVERIFY(thread->wait(10000));

        QCOMPARE(g_slowMade.load(), 1);
        QVERIFY(seen.front() != nullptr);
        for (SlowProbe* probe : seen)
            QCOMPARE(probe, seen.front());
        QCOMPARE(SlowProbe::getInstance(), seen.front());
    }

    void nestedInstanceDoesNotDeadlock()
    {
        OuterProbe* outer = OuterProbe::getInstance();
        QCOMPARE(outer->inner, SlowProbe::getInstance());
        QCOMPARE(OuterProbe::getInstance(), outer);
        QCOMPARE(g_outerMade.load(), 1);
        QCOMPARE(g_slowMade.load(), 1);
    }
};

VX_TEST_CORE_MAIN(TestPSingleton)
#include "tst_psingleton.moc"
