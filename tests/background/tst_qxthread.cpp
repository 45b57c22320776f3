// SPDX-License-Identifier: MIT
#include <atomic>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QTest>

#include "background/manualresetevent.h"
#include "background/qxthread.h"
#include "testrunner.h"
#include "util/errors.h"

using namespace pelmora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Static initialisation runs on the main thread.
const std::thread::id mainThread = std::this_thread::get_id();

// Compares against the thread id captured at static initialisation.
bool onMainThread()
{
    return std::this_thread::get_id() == mainThread;
}

// Counts the component's events.
struct Counts
{
    // Atomic because the handlers fire on the worker thread, or on the main thread when
    // synchronised, while the test reads the counts from the main thread.
    std::atomic<int> start{0};
    std::atomic<int> work{0};
    std::atomic<int> terminate{0};
    std::atomic<int> breaks{0};
    std::atomic<int> synch{0};

    // Hooks each event except OnExecute and OnExecute2, which every test sets to its own work.
    void attach(TQXThread &t)
    {
        t.OnStart = [this](QObject *) { ++start; };
        t.OnTerminate = [this](QObject *) { ++terminate; };
        t.OnBreak = [this](QObject *) { ++breaks; };
        t.OnSynchProc = [this](QObject *, int) { ++synch; };
    }
};

// Work that runs until it is told to stop.
void untilStopped(TQXThread &t, Counts &counts)
{
    // The work counts its entry, then blocks on the stop event. It therefore stays running until
    // Terminate or destruction sets that event, and the count shows whether the work started more
    // than once.
    t.OnExecute2 = [&counts](QObject *, const TQXThread::TSynchProc &, const TQXThread::TTerminatedFunc &,
                             ManualResetEvent &stop) {
        ++counts.work;
        stop.wait();
    };
}

} // namespace

class TestQXThread final : public QObject
{
    Q_OBJECT

private slots:
    void executeTwiceStartsOneThread_data()
    {
        QTest::addColumn<bool>("concurrent");
        QTest::newRow("one caller") << false;
        QTest::newRow("two callers at once") << true;
    }

    void executeTwiceStartsOneThread()
    {
        QFETCH(bool, concurrent);
        // Twenty rounds give the two-caller race more chances to start a second thread.
        for (int round = 0; round < 20; ++round) {
            TQXThread t;
            Counts counts;
            counts.attach(t);
            untilStopped(t, counts);
            if (concurrent) {
                std::atomic<bool> go{false};
                auto call = [&] {
                    // Both threads spin here until released together, so their Execute calls
                    // overlap as closely as possible.
                    while (!go) {
                    }
                    t.Execute();
                };
                std::thread a(call);
                std::thread b(call);
                go = true;
                a.join();
                b.join();
            } else {
                t.Execute();
                t.Execute();
            }
            QVERIFY(t.Running());
            // Terminate(true) meets running work and waits for it to end. One start, one work
            // entry and one OnBreak together show that the second Execute started nothing.
            t.Terminate(true);
            QCOMPARE(counts.start.load(), 1);
            QCOMPARE(counts.work.load(), 1);
            QCOMPARE(counts.breaks.load(), 1);
        }
    }

    void terminateOnIdleRaisesNoBreak()
    {
        TQXThread t;
        Counts counts;
        counts.attach(t);
        // Neither call finds a running thread, so no OnBreak is raised and WaitFor returns at
        // once.
        t.Terminate(false);
        t.Terminate(true);
        t.WaitFor();
        QCOMPARE(counts.breaks.load(), 0);
        QVERIFY(t.Terminated());
        QVERIFY(!t.Running());
    }

    void stateAfterTheWork_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("work ends") << false;
        QTest::newRow("work throws") << true;
    }

    void stateAfterTheWork()
    {
        QFETCH(bool, throws);
        TQXThread t;
        Counts counts;
        counts.attach(t);
        // Starts as true so the check below fails unless the work actually ran and saw
        // terminated() report false.
        std::atomic<bool> terminatedDuringWork{true};
        t.OnExecute2 = [&](QObject *, const TQXThread::TSynchProc &, const TQXThread::TTerminatedFunc &terminated,
                           ManualResetEvent &) {
            terminatedDuringWork = terminated();
            if (throws)
                throw Error(u"Błąd"_s);
        };
        t.Execute();
        t.WaitFor();
        // Whether the work returns or throws, the component afterwards reports not running and
        // terminated.
        QVERIFY(!terminatedDuringWork);
        QVERIFY(!t.Running());
        QVERIFY(t.Terminated());
        t.WaitFor(); // returns at once
        // QTRY because OnTerminate is synchronised to the main thread by default and needs event
        // processing to be delivered; a throwing work still raises it once and without OnBreak.
        QTRY_COMPARE(counts.terminate.load(), 1);
        QCOMPARE(counts.breaks.load(), 0);
    }

    void terminateStopsRunningWork()
    {
        TQXThread t;
        Counts counts;
        counts.attach(t);
        untilStopped(t, counts);
        t.Execute();
        // Wait until the work has actually entered, so Terminate meets a running thread.
        QTRY_COMPARE(counts.work.load(), 1);
        QVERIFY(!t.Terminated());
        t.Terminate(true);
        QCOMPARE(counts.breaks.load(), 1);
        QVERIFY(!t.Running());
        // The stop event the work waited on stays set after Terminate returns.
        QVERIFY(t.OnDoTerminateEvent().isSet());
        QTRY_COMPARE(counts.terminate.load(), 1);
    }

    void onTerminateThread_data()
    {
        QTest::addColumn<bool>("synch");
        QTest::newRow("synchronised") << true;
        QTest::newRow("on the worker") << false;
    }

    void onTerminateThread()
    {
        QFETCH(bool, synch);
        TQXThread t;
        // Synchronised is the default. Each row chooses whether OnTerminate is delivered on the
        // main thread or on the worker.
        QCOMPARE(t.OnTerminateSynch(), true);
        t.setOnTerminateSynch(synch);
        std::atomic<int> raised{0};
        // Starts as the opposite of the expected answer, so the comparison fails if the handler
        // never ran.
        std::atomic<bool> onMain{!synch};
        QObject *sender = nullptr;
        t.OnExecute = [](QObject *, const TQXThread::TSynchProc &) {};
        t.OnTerminate = [&](QObject *s) {
            onMain = onMainThread();
            sender = s;
            ++raised;
        };
        t.Execute();
        QTRY_COMPARE(raised.load(), 1);
        QCOMPARE(onMain.load(), synch);
        // The handler receives the component itself as sender.
        QCOMPARE(sender, &t);
    }

    void synchProcRunsOnMainThreadAndWaits()
    {
        TQXThread t;
        std::atomic<int> received{0};
        std::atomic<bool> onMain{false};
        std::atomic<bool> handledBeforeReturn{false};
        t.OnSynchProc = [&](QObject *, int data) {
            onMain = onMainThread();
            received = data;
        };
        t.OnExecute = [&](QObject *, const TQXThread::TSynchProc &synchProc) {
            // synchProc is expected to block until the main-thread OnSynchProc has stored the
            // value, so received is already 7 when it returns.
            synchProc(7);
            handledBeforeReturn = received == 7;
        };
        t.setUserData(u"x"_s);
        t.Execute();
        // QTRY processes events, which both delivers the synchronised call and lets the thread run
        // to its end.
        QTRY_VERIFY(!t.Running());
        QVERIFY(handledBeforeReturn);
        QVERIFY(onMain);
        // User data set before Execute is unchanged after the run.
        QCOMPARE(t.UserData().toString(), u"x"_s);
    }

    // The thread has ended and its OnTerminate waits for the main thread when the component goes:
    // the handler must not run.
    void destroyedWhileEndingGetsNoOnTerminate()
    {
        auto t = std::make_unique<TQXThread>();
        Counts counts;
        counts.attach(*t);
        t->OnExecute = [](QObject *, const TQXThread::TSynchProc &) {};
        t->Execute();
        t->WaitFor();
        // WaitFor has returned, but the synchronised OnTerminate is still queued. Destroying the
        // component before processEvents must drop that call, while the start count shows the
        // thread did run.
        t.reset();
        QCoreApplication::processEvents();
        QCOMPARE(counts.terminate.load(), 0);
        QCOMPARE(counts.start.load(), 1);
    }

    // Destroying a running component stops the work without OnBreak; a work blocked in SynchProc
    // on the main thread that is destroying it is let go instead of deadlocking.
    void destroyWhileRunning_data()
    {
        QTest::addColumn<bool>("inSynchProc");
        QTest::newRow("waiting for stop") << false;
        QTest::newRow("calling SynchProc") << true;
    }

    void destroyWhileRunning()
    {
        QFETCH(bool, inSynchProc);
        auto t = std::make_unique<TQXThread>();
        Counts counts;
        counts.attach(*t);
        std::atomic<bool> workEnded{false};
        ManualResetEvent entered;
        t->OnExecute2 = [&](QObject *, const TQXThread::TSynchProc &synchProc, const TQXThread::TTerminatedFunc &,
                            ManualResetEvent &stop) {
            entered.set();
            if (inSynchProc)
                synchProc(1);
            else
                stop.wait();
            workEnded = true;
        };
        t->Execute();
        QVERIFY(entered.wait(10s)); // no event processing here, so a SynchProc call stays queued
        // Destruction must stop the work and return. In the SynchProc row the queued call is
        // released without OnSynchProc running, so the synch count stays 0.
        t.reset();
        // The work has finished by the time reset returns.
        QVERIFY(workEnded);
        QCoreApplication::processEvents();
        QCOMPARE(counts.breaks.load(), 0);
        QCOMPARE(counts.terminate.load(), 0);
        QCOMPARE(counts.synch.load(), 0);
    }
};

PELMORA_TEST(TestQXThread)
#include "tst_qxthread.moc"
