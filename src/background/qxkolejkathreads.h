// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <QList>
#include <QObject>

namespace pelmora {

class CallGuard;
class ManualResetEvent;

// Runs jobs on background threads, at most MaxThreads at a time, in queuing order. A job is one
// call of ThreadProcedure with the job's pointer; each job gets a fresh thread, started by the
// queue's own dispatcher thread.
//
// Errors raised by a job end its thread and are dropped; the job's data keeps what the procedure
// wrote before. A job queued while ThreadProcedure is empty ends at once without doing anything.
// Assign OnAllThreadsEnd before queuing work.
class TQXKolejkaThreads final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint16 MaxThreads READ MaxThreads WRITE setMaxThreads)
    Q_PROPERTY(bool OnAllThreadsEndSynch READ OnAllThreadsEndSynch WRITE setOnAllThreadsEndSynch)

public:
    using TThreadProcedure = std::function<void(QObject *Sender, void *Data)>;
    using TNotifyEvent = std::function<void(QObject *Sender)>;
    // One pending job: the event its waiting caller sleeps on (none when nobody waits) and its data.
    struct TThreadData
    {
        std::shared_ptr<ManualResetEvent> EndEvent;
        void *Data = nullptr;
    };

    explicit TQXKolejkaThreads(QObject *AOwner = nullptr);
    // Pending jobs are dropped without being run and their waiting callers released; jobs already
    // running are waited for (they were handed this component as Sender).
    ~TQXKolejkaThreads() override;

    [[nodiscard]] quint16 MaxThreads() const { return FMaxThreads.load(); }
    // 0 stores 1; takes effect at once.
    void setMaxThreads(quint16 value);
    [[nodiscard]] TThreadProcedure ThreadProcedure() const;
    void setThreadProcedure(TThreadProcedure value);
    [[nodiscard]] bool OnAllThreadsEndSynch() const { return FOnAllThreadsEndSynch.load(); }
    void setOnAllThreadsEndSynch(bool value) { FOnAllThreadsEndSynch.store(value); }

    // Raised once each time the queue becomes idle after work, never at start-up.
    TNotifyEvent OnAllThreadsEnd;

    // Queues one job per pointer, in order, none waited for.
    void DodajDoKolejki(const QList<void *> &Data);
    // Queues one job and returns after it has ended, whatever its outcome. Returns false when the
    // job was dropped unrun because the queue is stopping.
    bool Wykonaj_WaitFor(void *Data);
    [[nodiscard]] int CurrentThreadCount() const;
    // Jobs queued and not yet started.
    [[nodiscard]] int PendingCount() const;

    struct State;

private:
    void runLoop();

    std::atomic<quint16> FMaxThreads{1};
    std::atomic<bool> FOnAllThreadsEndSynch{true};
    std::shared_ptr<State> m_state;
    std::shared_ptr<CallGuard> m_guard;
    std::thread FRunThread;
};

} // namespace pelmora
