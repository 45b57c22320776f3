// SPDX-License-Identifier: MIT
#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QTest>

#include "background/mainthread.h"
#include "testrunner.h"
#include "util/errors.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Static initialisation runs on the main thread.
const std::thread::id mainThread = std::this_thread::get_id();

// Records where and whether a call ran; the thread-method form calls record().
struct Probe
{
    // Atomic because record() may run on a thread other than the one that reads these fields
    // afterwards.
    std::atomic<bool> ran{false};
    std::atomic<bool> onMainThread{false};
    std::atomic<int> value{0};
    void record()
    {
        // Compared against the id captured during static initialisation, so this is true only when
        // the call was carried out on the main thread.
        onMainThread = std::this_thread::get_id() == mainThread;
        ran = true;
    }
};

enum class Form { Variant, Procedure, Method };

// Calls ForceMainThread in one of its three call forms, so each data row tests one form. Only the
// variant form passes data, which is why its row expects value 42 and the other rows expect 0.
void callForm(Form form, Probe &probe)
{
    switch (form) {
    case Form::Variant:
        ForceMainThread(
            [&probe](const QVariant &data) {
                probe.value = data.toInt();
                probe.record();
            },
            QVariant(42));
        break;
    case Form::Procedure:
        ForceMainThread([&probe] { probe.record(); });
        break;
    case Form::Method:
        ForceMainThread(&probe, &Probe::record);
        break;
    }
}

} // namespace

class TestMainThread final : public QObject
{
    Q_OBJECT

private slots:
    void forms_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<int>("value");
        QTest::newRow("variant") << int(Form::Variant) << 42;
        QTest::newRow("procedure") << int(Form::Procedure) << 0;
        QTest::newRow("thread method") << int(Form::Method) << 0;
    }

    void fromMainThreadRunsAtOnce_data() { forms_data(); }
    // Called from the main thread, ForceMainThread is expected to run the callable directly before
    // returning, because nothing in this slot processes events.
    void fromMainThreadRunsAtOnce()
    {
        QFETCH(int, form);
        QFETCH(int, value);
        Probe probe;
        callForm(static_cast<Form>(form), probe); // no event loop runs here: a queued call could not have run
        QVERIFY(probe.ran);
        QVERIFY(probe.onMainThread);
        QCOMPARE(probe.value.load(), value);
    }

    void fromWorkerRunsOnMainThreadAndWaits_data() { forms_data(); }
    void fromWorkerRunsOnMainThreadAndWaits()
    {
        QFETCH(int, form);
        QFETCH(int, value);
        Probe probe;
        std::atomic<bool> ranBeforeReturn{false};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            callForm(static_cast<Form>(form), probe);
            // Read right after ForceMainThread returns, so it is true only if the call blocked the
            // worker until the main thread had finished the work.
            ranBeforeReturn = probe.ran.load();
            done = true;
        });
        // QTRY_VERIFY processes main-thread events while it polls, and that is what lets the
        // worker's call run. Joining before this would hang, because the worker waits inside
        // ForceMainThread for the main thread.
        QTRY_VERIFY(done);
        worker.join();
        QVERIFY(ranBeforeReturn);
        QVERIFY(probe.onMainThread);
        QCOMPARE(probe.value.load(), value);
    }

    void errorReachesTheCaller()
    {
        std::atomic<bool> caught{false};
        std::atomic<bool> done{false};
        std::thread worker([&] {
            try {
                // An Error thrown on the main thread is expected to reach the worker's catch with
                // its non-ASCII message intact.
                ForceMainThread([] { throw Error(u"Błąd"_s); });
            } catch (const Error &e) {
                caught = e.message() == u"Błąd"_s;
            }
            done = true;
        });
        QTRY_VERIFY(done);
        worker.join();
        QVERIFY(caught);
        // The same throw made from the main thread itself comes straight out of the call.
        QVERIFY_THROWS_EXCEPTION(Error, ForceMainThread([] { throw Error(u"x"_s); }));
    }
};

PELMORA_TEST(TestMainThread)
#include "tst_mainthread.moc"
