// SPDX-License-Identifier: MIT
#include <atomic>
#include <chrono>
#include <thread>

#include <QTest>

#include "background/manualresetevent.h"
#include "background/qxeventlist.h"
#include "testrunner.h"

using namespace pelmora;
using namespace std::chrono_literals;

using IDs = TQXEventList::IDs;

namespace {

// Reads IDs 1 to 4 in order; reading an ID creates its item if it is missing, as the first test
// shows.
QList<bool> states(TQXEventList &list)
{
    return {list.Events(1), list.Events(2), list.Events(3), list.Events(4)};
}

} // namespace

class TestEventList final : public QObject
{
    Q_OBJECT

private slots:
    void readingCreatesAnUnsignalledItem()
    {
        TQXEventList list;
        QVERIFY(!list.Events(5));
        list.SetAll();
        QVERIFY(list.Events(5)); // the read created it, so SetAll reached it
        list.setEvents(5, false);
        QVERIFY(!list.Events(5));
    }

    void waitAny_data()
    {
        QTest::addColumn<IDs>("signalled");
        QTest::addColumn<IDs>("waitOn");
        QTest::addColumn<int>("result");
        QTest::newRow("the signalled one") << IDs{2} << IDs{1, 2, 3} << 2;
        // The result follows the caller's list, not the order of signalling: with 2 and 3
        // signalled, {3, 2, 1} gives 3.
        QTest::newRow("first in caller's order") << IDs{2, 3} << IDs{3, 2, 1} << 3;
        QTest::newRow("repeated ID") << IDs{4} << IDs{4, 4} << 4;
        // ID 9 is signalled but not waited on, so the zero time-out ends the wait with -1.
        QTest::newRow("none: time-out") << IDs{9} << IDs{1, 2} << -1;
        QTest::newRow("empty list") << IDs{1} << IDs{} << -1;
        // IDs 100 to 199, one hundred in all, with only the last one signalled; getting 199 shows
        // that IDs past the 64th are still waited on.
        QTest::newRow("over 64 IDs") << IDs{199} << [] {
            IDs all;
            for (quint16 id = 100; id < 200; ++id)
                all << id;
            return all;
        }() << 199;
    }

    void waitAny()
    {
        QFETCH(IDs, signalled);
        QFETCH(IDs, waitOn);
        QFETCH(int, result);
        TQXEventList list;
        for (const quint16 id : signalled)
            list.setEvents(id, true);
        // The time-out overload returns the ID or -1, the overload with the all flag returns only
        // whether the wait succeeded, and the overload without a time-out is called only when a
        // result is expected, because it would block otherwise.
        QCOMPARE(list.Wait(waitOn, 0ms), result);
        QCOMPARE(list.Wait(waitOn, false, 0ms), result != -1);
        if (result != -1)
            QCOMPARE(list.Wait(waitOn), result); // no time-out, satisfied at once
    }

    void waitAll_data()
    {
        QTest::addColumn<IDs>("signalled");
        QTest::addColumn<bool>("result");
        QTest::newRow("all") << IDs{1, 2, 3} << true;
        QTest::newRow("two of three") << IDs{1, 3} << false;
        QTest::newRow("none") << IDs{} << false;
    }

    void waitAll()
    {
        QFETCH(IDs, signalled);
        QFETCH(bool, result);
        TQXEventList list;
        for (const quint16 id : signalled)
            list.setEvents(id, true);
        QCOMPARE(list.Wait({1, 2, 3}, true, 0ms), result);
        if (result)
            QVERIFY(list.Wait({1, 2, 3}, true));
    }

    void emptyListFailsAtOnce()
    {
        TQXEventList list;
        QCOMPARE(list.Wait({}), -1); // no time-out, yet it returns
        QVERIFY(!list.Wait({}, true));
        QVERIFY(!list.Wait({}, false));
    }

    void setAndResetAllWithExceptions()
    {
        TQXEventList list;
        for (quint16 id = 1; id <= 4; ++id)
            QVERIFY(!list.Events(id));
        // Every item except 3 is set; ResetAll({1, 3}) then clears every item except 1 and 3, so 1
        // stays set and 3 stays clear.
        list.SetAll({3});
        QCOMPARE(states(list), (QList<bool>{true, true, false, true}));
        list.ResetAll({1, 3});
        QCOMPARE(states(list), (QList<bool>{true, false, false, false}));
        list.ResetAll();
        QCOMPARE(list.Wait({1, 2, 3, 4}, 0ms), -1);
    }

    void signalFromAnotherThreadWakesTheWaiter()
    {
        TQXEventList list;
        // -2 matches neither a real ID nor the -1 failure result, so a waiter that never wrote
        // anything shows up in the comparison.
        std::atomic<int> got{-2};
        // The waiter may start sleeping before or after setEvents; either way it must return 3.
        std::thread waiter([&] { got = list.Wait({1, 2, 3}); });
        list.setEvents(3, true);
        waiter.join();
        QCOMPARE(got.load(), 3);
    }

    // One thread waits on IDs while another creates and signals the same IDs: both must meet on one
    // item per ID, or the waiter would sleep on an event nobody signals.
    void waitOnItemsCreatedByTwoThreads()
    {
        for (quint16 round = 0; round < 100; ++round) {
            TQXEventList list;
            // Each round takes the next eight IDs starting at 0, 8, 16 and so on up to 792.
            const quint16 base = round * 8 % 60000;
            const IDs ids{base, quint16(base + 1), quint16(base + 2), quint16(base + 3)};
            std::atomic<int> got{-2};
            // The 10 s time-out limits a missed meeting to a -1 result, which then fails the
            // contains check instead of hanging.
            std::thread waiter([&] { got = list.Wait(ids, 10s); });
            std::thread signaller([&] {
                for (const quint16 id : ids)
                    list.setEvents(id, true);
            });
            waiter.join();
            signaller.join();
            QVERIFY2(ids.contains(got.load()), qPrintable(QString::number(got.load())));
            QVERIFY(list.Wait(ids, true, 0ms));
        }
    }

    void dropAllMakesFreshItems()
    {
        TQXEventList list;
        list.setEvents(7, true);
        // Items are dropped, so reading 7 afterwards creates a fresh, unsignalled item.
        list.UsunWszystkie();
        QVERIFY(!list.Events(7));
    }

    // Dropping events under a waiter ends its wait as failed instead of leaving it asleep for ever.
    void closingAnEventFailsItsWait()
    {
        ManualResetEvent a;
        ManualResetEvent b;
        ManualResetEvent *const both[] = {&a, &b};
        std::atomic<int> got{0};
        // Waits for any of the two, with no time-out.
        std::thread waiter([&] { got = ManualResetEvent::waitFor(both, false); });
        b.close();
        waiter.join();
        QCOMPARE(got.load(), ManualResetEvent::WaitFailed);
        // Closing b leaves a usable: it is still unsignalled and can be set and waited on.
        QVERIFY(!a.wait(0ms));
        a.set();
        QVERIFY(a.wait());
        // b stays closed, so a wait for all fails at once even though a is set.
        QCOMPARE(ManualResetEvent::waitFor(both, true, 0ms), ManualResetEvent::WaitFailed);
    }
};

PELMORA_TEST(TestEventList)
#include "tst_eventlist.moc"
