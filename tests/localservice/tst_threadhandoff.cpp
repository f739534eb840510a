// Work handed from other threads to the thread of one object: it runs there and its answer
// reaches the caller; once the hand-off is closed (the service stopping, its event loop done)
// every call waiting and every later one is answered at once, so no caller is left waiting.

#include "localservice/threadhandoff.h"
#include "testtime.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <unistd.h>

using LocalService::ThreadHandOff;

class TstThreadHandOff : public QObject {
    Q_OBJECT

private slots:
    // Calls from many threads at once run on the owner's thread, one at a time, each answered
    // with its own result; posts run there too.
    void callsRunOnTheOwnersThread()
    {
        ThreadHandOff handOff;
        constexpr int kThreads = 8;
        constexpr int kCalls = 200;
        int ran = 0; // touched on this thread only
        std::atomic<int> wrong {0};
        std::atomic<int> finished {0};
        QThread* const owner = QThread::currentThread();
        std::vector<std::thread> callers;
        for (int t = 0; t < kThreads; ++t) {
            callers.emplace_back([&, t] {
                for (int i = 0; i < kCalls; ++i) {
                    const bool odd = (t + i) % 2 == 1;
                    const bool answer = handOff.call([&] {
                        ++ran;
                        if (QThread::currentThread() != owner)
                            wrong.fetch_add(1);
                        return odd;
                    });
                    if (answer != odd)
                        wrong.fetch_add(1);
                }
                handOff.post([&] {
                    if (QThread::currentThread() != owner)
                        wrong.fetch_add(1);
                    finished.fetch_add(1);
                });
            });
        }
        QTRY_VERIFY_WITH_TIMEOUT(finished.load() == kThreads, VX::Test::scaledTimeout(20000));
        for (std::thread& caller : callers)
            caller.join();
        QCOMPARE(ran, kThreads * kCalls);
        QCOMPARE(wrong.load(), 0);
        // On the owner's own thread a call runs at once.
        QVERIFY(handOff.call([] { return true; }));
    }

    // The owner's thread runs no events any more: closing answers the calls waiting with the
    // answer they gave for it, drops the posts, and answers later calls at once, unrun.
    void closeAnswersEveryCall()
    {
        ThreadHandOff handOff;
        std::atomic<int> ran {0};
        std::atomic<int> answeredDropped {0};
        std::vector<std::thread> callers;
        for (int i = 0; i < 6; ++i) {
            callers.emplace_back([&, i] {
                const bool dropped = i % 2 == 0;
                const bool answer = handOff.call(
                    [&] {
                        ran.fetch_add(1);
                        return !dropped;
                    },
                    dropped);
                if (answer == dropped)
                    answeredDropped.fetch_add(1);
            });
        }
        const auto joinCallers = qScopeGuard([&] {
            handOff.close();
            for (std::thread& caller : callers) {
                if (caller.joinable())
                    caller.join();
            }
        });
        handOff.post([&] { ran.fetch_add(1); });
        // No event is run here (a QTRY wait would run them): each caller blocks on its answer
        // once its call is queued.
        QDeadlineTimer deadline(VX::Test::scaledTimeout(10000));
        while (!waitingCallers(callers.size()) && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(waitingCallers(callers.size()));
        handOff.close();
        for (std::thread& caller : callers)
            caller.join();
        QCOMPARE(answeredDropped.load(), 6);
        // Later calls, from another thread or this one's posts, do not run.
        bool lateAnswer = true;
        std::thread late([&] {
            lateAnswer = handOff.call([&] {
                ran.fetch_add(1);
                return true;
            });
        });
        late.join();
        QCOMPARE(lateAnswer, false);
        handOff.post([&] { ran.fetch_add(1); });
        QCoreApplication::processEvents();
        QCOMPARE(ran.load(), 0);
    }

private:
    // Whether `count` threads of this process other than this one sleep in a futex wait.
    static bool waitingCallers(size_t count)
    {
        size_t waiting = 0;
        const QString self = QString::number(::gettid());
        for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile wchan(QStringLiteral("/proc/self/task/%1/wchan").arg(task));
            if (task != self && wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("futex"))
                ++waiting;
        }
        return waiting >= count;
    }
};

QTEST_GUILESS_MAIN(TstThreadHandOff)
#include "tst_threadhandoff.moc"
