// SPDX-License-Identifier: MIT
#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QVariant>

namespace pelmora {

class CallGuard;
class ManualResetEvent;

// Runs one handler at a time (OnExecute, else OnExecute2) on a background thread of its own and
// reports the thread's start and end. Stopping is cooperative: the work looks at Terminated or
// waits on DoTerminateEvent. Errors raised by the work are dropped. Assign the events before
// calling Execute.
class TQXThread final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant UserData READ UserData WRITE setUserData)
    Q_PROPERTY(bool OnTerminateSynch READ OnTerminateSynch WRITE setOnTerminateSynch)
    Q_PROPERTY(bool Terminated READ Terminated)
    Q_PROPERTY(bool Running READ Running)

public:
    using TSynchProc = std::function<void(int Data)>;
    using TOnSynchProc = std::function<void(QObject *Sender, int Data)>;
    using TNotifyEvent = std::function<void(QObject *Sender)>;
    using TOnExecute = std::function<void(QObject *Sender, const TSynchProc &SynchProc)>;
    using TTerminatedFunc = std::function<bool()>;
    using TOnExecute2 = std::function<void(QObject *Sender, const TSynchProc &SynchProc,
                                           const TTerminatedFunc &Terminated, ManualResetEvent &DoTerminateEvent)>;

    explicit TQXThread(QObject *AOwner = nullptr);
    // A running thread is asked to stop (no OnBreak) and waited for. Calls it has queued on the main
    // thread (OnSynchProc, OnTerminate) are dropped, so neither reaches the destroyed component and
    // a destructor running on the main thread cannot deadlock with them.
    ~TQXThread() override;

    [[nodiscard]] QVariant UserData() const;
    void setUserData(const QVariant &value);
    [[nodiscard]] bool OnTerminateSynch() const;
    void setOnTerminateSynch(bool value);

    // Raised on the main thread when the work calls its SynchProc; the work waits for it.
    TOnSynchProc OnSynchProc;
    // Raised on the thread that calls Execute, just before the background thread starts.
    TNotifyEvent OnStart;
    TOnExecute OnExecute;
    TOnExecute2 OnExecute2;
    // Raised after the work has ended: on the main thread when OnTerminateSynch, else on the
    // background thread.
    TNotifyEvent OnTerminate;
    // Raised on the caller's thread when Terminate finds a running thread.
    TNotifyEvent OnBreak;

    // Starts the thread unless one runs; safe to call from several threads at once.
    void Execute();
    void Terminate(bool AWaitFor);
    // Returns once the running thread has ended; at once when none runs or when called by the work itself.
    void WaitFor();
    [[nodiscard]] bool Terminated() const;
    [[nodiscard]] bool Running() const;
    [[nodiscard]] ManualResetEvent &OnDoTerminateEvent() const;

    struct Core;

private:
    static void run(const std::shared_ptr<Core> &core, const std::shared_ptr<CallGuard> &guard, TQXThread *self);

    std::shared_ptr<Core> m_core;
    std::shared_ptr<CallGuard> m_guard;
};

} // namespace pelmora
