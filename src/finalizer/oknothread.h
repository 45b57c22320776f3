// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace pelmora {

// Calls a step every 100 ms on its own thread until stopped.
class TOknoThread final
{
public:
    explicit TOknoThread(std::function<void()> krok);
    ~TOknoThread();
    TOknoThread(const TOknoThread &) = delete;
    TOknoThread &operator=(const TOknoThread &) = delete;

    // Asks the thread to end and waits for it.
    void Stop();

private:
    void Execute();

    std::function<void()> FKrok;
    std::mutex FMutex;
    std::condition_variable FStopEv;
    bool FStop = false;
    std::thread FThread;
};

} // namespace pelmora
