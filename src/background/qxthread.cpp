// SPDX-License-Identifier: MIT
#include "background/qxthread.h"

#include <mutex>
#include <thread>

#include "background/callguard.h"
#include "background/manualresetevent.h"

namespace pelmora {

// State the background thread shares with the component; it outlives the component while the
// thread finishes.
struct TQXThread::Core
{
    mutable std::mutex mutex; // guards the fields below; the events have their own
    bool running = false;
    bool stopRequested = false;
    bool terminateSynch = true;
    std::thread::id threadId;
    QVariant userData;
    ManualResetEvent FOnThreadEndEvent;
    ManualResetEvent FOnDoTerminateEvent;
};

TQXThread::TQXThread(QObject *AOwner)
    : QObject(AOwner), m_core(std::make_shared<Core>()), m_guard(std::make_shared<CallGuard>())
{
}

TQXThread::~TQXThread()
{
    bool wait = false;
    {
        const std::lock_guard lock(m_core->mutex);
        if (m_core->running) {
            m_core->stopRequested = true;
            m_core->FOnDoTerminateEvent.set();
            wait = m_core->threadId != std::this_thread::get_id();
        }
    }
    m_guard->close();
    if (wait)
        m_core->FOnThreadEndEvent.wait();
    m_core->FOnThreadEndEvent.close();
    m_core->FOnDoTerminateEvent.close();
}

QVariant TQXThread::UserData() const
{
    const std::lock_guard lock(m_core->mutex);
    return m_core->userData;
}

void TQXThread::setUserData(const QVariant &value)
{
    const std::lock_guard lock(m_core->mutex);
    m_core->userData = value;
}

bool TQXThread::OnTerminateSynch() const
{
    const std::lock_guard lock(m_core->mutex);
    return m_core->terminateSynch;
}

void TQXThread::setOnTerminateSynch(bool value)
{
    const std::lock_guard lock(m_core->mutex);
    m_core->terminateSynch = value;
}

void TQXThread::Execute()
{
    {
        // Test and claim in one step, so that two callers start one thread.
        const std::lock_guard lock(m_core->mutex);
        if (m_core->running)
            return;
        m_core->running = true;
        m_core->stopRequested = false;
        m_core->threadId = {};
        m_core->FOnThreadEndEvent.reset();
        m_core->FOnDoTerminateEvent.reset();
    }
    try {
        if (OnStart)
            OnStart(this);
        std::thread(run, m_core, m_guard, this).detach();
    } catch (...) {
        const std::lock_guard lock(m_core->mutex);
        m_core->running = false;
        m_core->FOnThreadEndEvent.set();
        throw;
    }
}

void TQXThread::run(const std::shared_ptr<Core> &core, const std::shared_ptr<CallGuard> &guard, TQXThread *self)
{
    {
        const std::lock_guard lock(core->mutex);
        core->threadId = std::this_thread::get_id();
    }
    // The component lives until this work has ended: its destructor waits for FOnThreadEndEvent.
    const TSynchProc synchProc = [guard, self](int Data) {
        guard->runOnMainThread([self, Data] {
            if (self->OnSynchProc)
                self->OnSynchProc(self, Data);
        });
    };
    try {
        if (self->OnExecute)
            self->OnExecute(self, synchProc);
        else if (self->OnExecute2)
            self->OnExecute2(
                self, synchProc,
                [core] {
                    const std::lock_guard lock(core->mutex);
                    return !core->running || core->stopRequested;
                },
                core->FOnDoTerminateEvent);
    } catch (...) {
        // The work's errors end the work and nothing else.
    }
    bool synch = true;
    {
        // Signalled together with the state change, so that a new Execute cannot see this run's end.
        const std::lock_guard lock(core->mutex);
        core->running = false;
        core->threadId = {};
        synch = core->terminateSynch;
        core->FOnThreadEndEvent.set();
    }
    // From here on the component may be gone; the guard it closed on destruction keeps
    // OnTerminate from reaching it.
    const auto raise = [self] {
        if (self->OnTerminate)
            self->OnTerminate(self);
    };
    try {
        if (synch)
            guard->runOnMainThread(raise);
        else
            guard->runHere(raise);
    } catch (...) {
        // As with the work, a failing handler ends nothing but itself.
    }
}

void TQXThread::Terminate(bool AWaitFor)
{
    if (!Running())
        return;
    if (OnBreak)
        OnBreak(this);
    {
        const std::lock_guard lock(m_core->mutex);
        if (!m_core->running)
            return;
        m_core->stopRequested = true;
        m_core->FOnDoTerminateEvent.set();
    }
    if (AWaitFor)
        WaitFor();
}

void TQXThread::WaitFor()
{
    {
        const std::lock_guard lock(m_core->mutex);
        if (!m_core->running || m_core->threadId == std::this_thread::get_id())
            return;
    }
    m_core->FOnThreadEndEvent.wait();
}

bool TQXThread::Terminated() const
{
    const std::lock_guard lock(m_core->mutex);
    return !m_core->running || m_core->stopRequested;
}

bool TQXThread::Running() const
{
    const std::lock_guard lock(m_core->mutex);
    return m_core->running;
}

ManualResetEvent &TQXThread::OnDoTerminateEvent() const
{
    return m_core->FOnDoTerminateEvent;
}

} // namespace pelmora
