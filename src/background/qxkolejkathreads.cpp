// SPDX-License-Identifier: MIT
#include "background/qxkolejkathreads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

#include "background/callguard.h"
#include "background/manualresetevent.h"

namespace pelmora {

// The dispatcher's state. Job threads hold it by shared pointer, so a finishing job always
// reports into live state, whatever has become of the component meanwhile.
struct TQXKolejkaThreads::State
{
    std::mutex FSection; // guards everything below except the events
    std::condition_variable jobEnded;
    std::deque<TThreadData> FDataList;
    int FThCount = 0;
    bool stopped = false;
    TThreadProcedure procedure;
    ManualResetEvent FStopEvent;
    ManualResetEvent FDataThreadEvent;
};

namespace {

// Set on a job thread to the queue that runs it, so that a job destroying its own queue is not
// waited for by that queue.
thread_local const TQXKolejkaThreads::State *tlsJobQueue = nullptr;

void runJob(const std::shared_ptr<TQXKolejkaThreads::State> &state, const TQXKolejkaThreads::TThreadData &item,
            TQXKolejkaThreads::TThreadProcedure procedure, QObject *sender)
{
    tlsJobQueue = state.get();
    try {
        if (procedure)
            procedure(sender, item.Data);
    } catch (...) {
        // A job's error ends the job and nothing else.
    }
    procedure = nullptr; // nothing of the owner's is held once the job has reported back
    const std::lock_guard lock(state->FSection);
    --state->FThCount;
    state->FDataThreadEvent.set();
    if (item.EndEvent)
        item.EndEvent->set();
    state->jobEnded.notify_all();
}

} // namespace

TQXKolejkaThreads::TQXKolejkaThreads(QObject *AOwner)
    : QObject(AOwner), m_state(std::make_shared<State>()), m_guard(std::make_shared<CallGuard>()),
      FRunThread([this] { runLoop(); })
{
}

TQXKolejkaThreads::~TQXKolejkaThreads()
{
    State &s = *m_state;
    {
        // Pending jobs are dropped; closing their end events releases waiting callers with "not run".
        const std::lock_guard lock(s.FSection);
        s.stopped = true;
        for (const TThreadData &item : s.FDataList)
            if (item.EndEvent)
                item.EndEvent->close();
        s.FDataList.clear();
    }
    s.FStopEvent.set();
    m_guard->close(); // a dispatcher waiting for the main thread to raise OnAllThreadsEnd is let go
    if (FRunThread.get_id() == std::this_thread::get_id())
        FRunThread.detach(); // destroyed from its own OnAllThreadsEnd handler
    else
        FRunThread.join();
    // Running jobs were given this component as Sender; they end before it goes.
    std::unique_lock lock(s.FSection);
    const int own = tlsJobQueue == m_state.get() ? 1 : 0;
    s.jobEnded.wait(lock, [&] { return s.FThCount <= own; });
}

void TQXKolejkaThreads::setMaxThreads(quint16 value)
{
    FMaxThreads.store(value == 0 ? 1 : value);
    m_state->FDataThreadEvent.set(); // let the dispatcher apply it now
}

TQXKolejkaThreads::TThreadProcedure TQXKolejkaThreads::ThreadProcedure() const
{
    const std::lock_guard lock(m_state->FSection);
    return m_state->procedure;
}

void TQXKolejkaThreads::setThreadProcedure(TThreadProcedure value)
{
    const std::lock_guard lock(m_state->FSection);
    m_state->procedure = std::move(value);
}

void TQXKolejkaThreads::DodajDoKolejki(const QList<void *> &Data)
{
    State &s = *m_state;
    const std::lock_guard lock(s.FSection);
    if (s.stopped)
        return;
    for (void *data : Data)
        s.FDataList.push_back({nullptr, data});
    s.FDataThreadEvent.set();
}

bool TQXKolejkaThreads::Wykonaj_WaitFor(void *Data)
{
    State &s = *m_state;
    const auto endEvent = std::make_shared<ManualResetEvent>();
    {
        const std::lock_guard lock(s.FSection);
        if (s.stopped)
            return false;
        s.FDataList.push_back({endEvent, Data});
        s.FDataThreadEvent.set();
    }
    return endEvent->wait(); // false when the event was closed: the job was dropped
}

int TQXKolejkaThreads::CurrentThreadCount() const
{
    const std::lock_guard lock(m_state->FSection);
    return m_state->FThCount;
}

int TQXKolejkaThreads::PendingCount() const
{
    const std::lock_guard lock(m_state->FSection);
    return static_cast<int>(m_state->FDataList.size());
}

void TQXKolejkaThreads::runLoop()
{
    State &s = *m_state;
    ManualResetEvent *const waitSet[] = {&s.FStopEvent, &s.FDataThreadEvent};
    bool idleReported = true; // so the first report comes after the first job, never at start-up
    for (;;) {
        bool idle = false;
        {
            const std::lock_guard lock(s.FSection);
            if (s.stopped)
                return;
            while (!s.FDataList.empty() && s.FThCount < MaxThreads()) {
                idleReported = false;
                ++s.FThCount;
                TThreadData item = s.FDataList.front();
                s.FDataList.pop_front();
                try {
                    std::thread(runJob, m_state, item, s.procedure, this).detach();
                } catch (const std::system_error &) {
                    // No thread for it: the job is dropped and its caller told so.
                    --s.FThCount;
                    if (item.EndEvent)
                        item.EndEvent->close();
                }
            }
            idle = s.FDataList.empty() && s.FThCount == 0;
        }
        if (idle && !idleReported) {
            idleReported = true;
            if (OnAllThreadsEnd) {
                const auto raise = [this] { OnAllThreadsEnd(this); };
                try {
                    if (OnAllThreadsEndSynch())
                        m_guard->runOnMainThread(raise);
                    else
                        m_guard->runHere(raise);
                } catch (...) {
                    // The dispatcher outlives a failing handler.
                }
            }
        }
        if (ManualResetEvent::waitFor(waitSet, false) != 1)
            return;
        s.FDataThreadEvent.reset();
    }
}

} // namespace pelmora
