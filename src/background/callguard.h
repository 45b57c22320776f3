// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pelmora {

// True on the application's main thread, and on every thread when no application object exists
// (there is then no event loop that could take a call).
[[nodiscard]] bool isMainThread();

// Runs an owner's handlers on the main thread or on the calling thread, and lets the owner's
// destruction cut them off: once closed, calls not yet started are dropped, every waiting caller
// is released at once (so a main thread that closes never waits for a thread that waits for it),
// and close() waits for a handler still running on another thread. Queued handlers therefore
// must not refer to their caller's stack. Held by shared pointer
// so that threads and queued calls can outlive the owner. Errors of a handler reach its caller.
class CallGuard final : public std::enable_shared_from_this<CallGuard>
{
public:
    CallGuard() = default;
    CallGuard(const CallGuard &) = delete;
    CallGuard &operator=(const CallGuard &) = delete;

    // Runs fn on the main thread while the caller waits (directly when already there).
    // Returns false when fn did not run or was still running when the guard closed.
    bool runOnMainThread(const std::function<void()> &fn);
    // Runs fn on the calling thread unless the guard is closed.
    bool runHere(const std::function<void()> &fn);

    // Closes the guard. A call running on the closing thread itself (an owner destroyed from its own
    // handler) is not waited for.
    void close();

private:
    struct Call;
    class Posted;
    void enter(); // with m_mutex held
    void leave();
    void runPosted(Call &call);
    void finish(Call &call);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_closed = false;
    std::vector<std::thread::id> m_running;
};

} // namespace pelmora
