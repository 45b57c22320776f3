// SPDX-License-Identifier: MIT
#include "finalizer/oknothread.h"

#include <chrono>

namespace pelmora {

// FThread is declared last, so FKrok, the mutex and the condition variable are built before
// Execute starts using them.
TOknoThread::TOknoThread(std::function<void()> krok) : FKrok(std::move(krok)), FThread([this] { Execute(); }) {}

TOknoThread::~TOknoThread()
{
    Stop();
}

void TOknoThread::Stop()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    FStopEv.notify_all();
    if (FThread.joinable())
        FThread.join();
}

void TOknoThread::Execute()
{
    using namespace std::chrono_literals;
    std::unique_lock lock(FMutex);
    // A timeout without FStop runs a step. The lock is dropped during the step so that Stop can
    // set the flag meanwhile.
    while (!FStopEv.wait_for(lock, 100ms, [this] { return FStop; })) {
        lock.unlock();
        FKrok();
        lock.lock();
    }
}

} // namespace pelmora
