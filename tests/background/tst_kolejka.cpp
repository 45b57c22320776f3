// SPDX-License-Identifier: MIT
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QTest>

#include "background/manualresetevent.h"
#include "background/qxkolejkathreads.h"
#include "testrunner.h"
#include "util/errors.h"

using namespace pelmora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Static initialisation runs on the main thread.
const std::thread::id mainThread = std::this_thread::get_id();

constexpr int Callers = 8;
constexpr int JobsPerCaller = 1000;

enum class JobEnd { Normal, ThrowsError, ThrowsOther, NoProcedure };

int &slot(void *data)
{
    return *static_cast<int *>(data);
}

} // namespace

class TestKolejka final : public QObject
{
    Q_OBJECT

private slots:
    // Eight callers queue concurrently; each queuing takes a number under one lock, so the queuing
    // order is known and the jobs must run in exactly that order, never two at once.
    void oneThreadRunsJobsStrictlyInQueuingOrder()
    {
        TQXKolejkaThreads queue;
        std::vector<int> numbers(Callers * JobsPerCaller + 1);
        std::vector<int> ran;
        std::atomic<int> inside{0};
        std::atomic<bool> overlap{false};
        queue.setThreadProcedure([&](QObject *, void *data) {
            if (++inside != 1)
                overlap = true;
            ran.push_back(slot(data)); // unguarded on purpose: jobs never overlap
            --inside;
        });

        std::mutex orderLock;
        int next = 0;
        std::vector<std::thread> callers;
        for (int c = 0; c < Callers; ++c) {
            callers.emplace_back([&] {
                for (int j = 0; j < JobsPerCaller; ++j) {
                    const std::lock_guard lock(orderLock);
                    numbers[next] = next;
                    queue.DodajDoKolejki({&numbers[next]});
                    ++next;
                }
            });
        }
        for (std::thread &caller : callers)
            caller.join();
        numbers.back() = next;
        QVERIFY(queue.Wykonaj_WaitFor(&numbers.back())); // first in, first out: everything ran before it

        std::vector<int> expected(numbers.size());
        std::iota(expected.begin(), expected.end(), 0);
        QVERIFY(!overlap);
        QVERIFY(ran == expected);
        QCOMPARE(queue.CurrentThreadCount(), 0);
    }

    // Concurrent Wykonaj_WaitFor callers (the web server's request threads): each returns after its
    // own job, and jobs still never overlap.
    void concurrentWaitersEachGetTheirJob()
    {
        TQXKolejkaThreads queue;
        std::atomic<int> inside{0};
        std::atomic<bool> overlap{false};
        queue.setThreadProcedure([&](QObject *, void *data) {
            if (++inside != 1)
                overlap = true;
            ++slot(data);
            --inside;
        });
        std::atomic<int> wrong{0};
        std::vector<std::thread> callers;
        for (int c = 0; c < Callers; ++c) {
            callers.emplace_back([&] {
                for (int j = 0; j < JobsPerCaller / 40; ++j) {
                    int done = 0;
                    if (!queue.Wykonaj_WaitFor(&done) || done != 1)
                        ++wrong;
                }
            });
        }
        for (std::thread &caller : callers)
            caller.join();
        QVERIFY(!overlap);
        QCOMPARE(wrong.load(), 0);
    }

    void atMostMaxThreadsAtOnce_data()
    {
        QTest::addColumn<int>("maxThreads");
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
    }

    // Jobs hold until MaxThreads of them have run side by side, which shows the limit is reached;
    // more than that at once would be counted.
    void atMostMaxThreadsAtOnce()
    {
        QFETCH(int, maxThreads);
        TQXKolejkaThreads queue;
        queue.setMaxThreads(static_cast<quint16>(maxThreads));
        std::mutex mutex;
        std::condition_variable changed;
        int inside = 0;
        int most = 0;
        std::atomic<int> finished{0};
        std::atomic<bool> limitNotReached{false};
        queue.setThreadProcedure([&](QObject *, void *) {
            std::unique_lock lock(mutex);
            most = std::max(most, ++inside);
            changed.notify_all();
            if (!changed.wait_for(lock, 10s, [&] { return most >= maxThreads; }))
                limitNotReached = true;
            --inside;
            ++finished;
        });
        int unused = 0;
        queue.DodajDoKolejki(QList<void *>(4 * maxThreads, &unused));
        QTRY_COMPARE_WITH_TIMEOUT(finished.load(), 4 * maxThreads, 20000);
        QVERIFY(!limitNotReached);
        QCOMPARE(most, maxThreads);
        QTRY_COMPARE(queue.CurrentThreadCount(), 0);
    }

    void maxThreadsZeroGivesOne()
    {
        TQXKolejkaThreads queue;
        QCOMPARE(queue.MaxThreads(), quint16(1));
        queue.setMaxThreads(4);
        QCOMPARE(queue.MaxThreads(), quint16(4));
        queue.setMaxThreads(0);
        QCOMPARE(queue.MaxThreads(), quint16(1));
        QCOMPARE(queue.property("MaxThreads").toInt(), 1);
    }

    void waitForReturnsAfterItsJob_data()
    {
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("written");
        QTest::newRow("normal") << int(JobEnd::Normal) << 2;
        QTest::newRow("program error") << int(JobEnd::ThrowsError) << 1;
        QTest::newRow("other error") << int(JobEnd::ThrowsOther) << 1;
        QTest::newRow("no procedure") << int(JobEnd::NoProcedure) << 0;
    }

    void waitForReturnsAfterItsJob()
    {
        QFETCH(int, end);
        QFETCH(int, written);
        TQXKolejkaThreads queue;
        if (static_cast<JobEnd>(end) != JobEnd::NoProcedure) {
            queue.setThreadProcedure([end](QObject *, void *data) {
                slot(data) = 1;
                std::this_thread::sleep_for(5ms); // an early return would see 1, not the end
                if (static_cast<JobEnd>(end) == JobEnd::ThrowsError)
                    throw Error(u"Błąd zadania"_s);
                if (static_cast<JobEnd>(end) == JobEnd::ThrowsOther)
                    throw 7;
                slot(data) = 2;
            });
        }
        for (int round = 0; round < 2; ++round) { // the queue keeps working after a failed job
            int data = 0;
            QVERIFY(queue.Wykonaj_WaitFor(&data));
            QCOMPARE(data, written);
        }
        QTRY_COMPARE(queue.CurrentThreadCount(), 0);
    }

    void allThreadsEndOncePerBusyPeriod_data()
    {
        QTest::addColumn<bool>("synch");
        QTest::newRow("on the main thread") << true;
        QTest::newRow("on the dispatcher") << false;
    }

    void allThreadsEndOncePerBusyPeriod()
    {
        QFETCH(bool, synch);
        auto queue = std::make_unique<TQXKolejkaThreads>();
        QObject *const sender = queue.get();
        std::atomic<int> raised{0};
        std::atomic<bool> wrongSender{false};
        std::atomic<bool> wrongThread{false};
        queue->setOnAllThreadsEndSynch(synch);
        queue->OnAllThreadsEnd = [&](QObject *s) {
            wrongSender = wrongSender || s != sender;
            const bool onMain = std::this_thread::get_id() == mainThread;
            wrongThread = wrongThread || onMain != synch;
            ++raised;
        };
        queue->setThreadProcedure([](QObject *, void *) { std::this_thread::sleep_for(1ms); });
        int unused = 0;
        QVERIFY(queue->Wykonaj_WaitFor(&unused));
        QTRY_COMPARE(raised.load(), 1);
        queue->DodajDoKolejki(QList<void *>(5, &unused));
        QTRY_COMPARE(raised.load(), 2);
        queue.reset(); // the dispatcher has ended: no late report can come
        QCoreApplication::processEvents();
        QCOMPARE(raised.load(), 2);
        QVERIFY(!wrongSender);
        QVERIFY(!wrongThread);
    }

    // The dispatcher may be waiting for the main thread to raise OnAllThreadsEnd while the main
    // thread destroys the queue; the report is dropped rather than deadlocking.
    void destroyWhileIdleReportWaitsForMainThread()
    {
        std::atomic<int> raised{0};
        auto queue = std::make_unique<TQXKolejkaThreads>();
        queue->OnAllThreadsEnd = [&](QObject *) { ++raised; };
        queue->setThreadProcedure([](QObject *, void *) {});
        int unused = 0;
        QVERIFY(queue->Wykonaj_WaitFor(&unused));
        queue.reset();
        QCoreApplication::processEvents();
        QCOMPARE(raised.load(), 0);
    }

    // Destroying the queue drops pending jobs and releases their waiting callers at once, while a
    // running job is waited for.
    void destroyReleasesWaitersAndWaitsForRunningJob()
    {
        auto *queue = new TQXKolejkaThreads;
        ManualResetEvent gate;
        std::atomic<bool> started{false};
        std::atomic<int> jobsRun{0};
        queue->setThreadProcedure([&](QObject *, void *data) {
            if (slot(data) == 1) {
                started = true;
                gate.wait();
            }
            ++jobsRun;
        });
        int first = 1;
        int second = 2;
        queue->DodajDoKolejki({&first});
        QTRY_VERIFY(started);
        std::atomic<int> waitResult{-1};
        std::thread waiter([&] { waitResult = queue->Wykonaj_WaitFor(&second) ? 1 : 0; });
        QTRY_COMPARE(queue->PendingCount(), 1);

        std::atomic<bool> destroyed{false};
        std::thread destroyer([&] {
            delete queue;
            destroyed = true;
        });
        waiter.join();
        QCOMPARE(waitResult.load(), 0); // released, its job dropped
        QVERIFY(!destroyed);            // the running job still holds the destructor
        gate.set();
        destroyer.join();
        QCOMPARE(jobsRun.load(), 1);
    }

    void jobMayDestroyItsQueue()
    {
        auto *queue = new TQXKolejkaThreads;
        std::atomic<bool> done{false};
        queue->setThreadProcedure([&](QObject *sender, void *) {
            delete sender;
            done = true;
        });
        queue->DodajDoKolejki({nullptr});
        QTRY_VERIFY(done);
    }
};

PELMORA_TEST(TestKolejka)
#include "tst_kolejka.moc"
