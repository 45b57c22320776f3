// SPDX-License-Identifier: MIT
#include "background/callguard.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

namespace pelmora {

namespace {

// The application's thread, noted when the application object is created. Asking Qt for the
// current QThread instead would register every short-lived job thread with Qt.
std::atomic<std::thread::id> mainThreadId;

void noteMainThread()
{
    mainThreadId = std::this_thread::get_id();
}

// Taken around every post to the main thread and once by the main thread before it runs the
// call. Qt orders the posts itself, but inside its own build where the thread sanitizer cannot see
// it; this lock makes the same order visible, so the sanitizer checks our code and not Qt's.
std::mutex &postLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(noteMainThread)

bool isMainThread()
{
    return QCoreApplication::instance() == nullptr || std::this_thread::get_id() == mainThreadId.load();
}

// One queued call. Its state lives under the guard's mutex; whoever ends it wakes the caller.
struct CallGuard::Call
{
    enum class State { Pending, Running, Finished };
    std::function<void()> fn;
    State state = State::Pending;
    bool ran = false;
    std::exception_ptr error;
};

// The function object queued on the main thread. Only the instance Qt keeps is armed (moving
// disarms the source); it ends the call when it runs, or when Qt destroys it unrun because the
// application ended first, so the caller is never left waiting.
class CallGuard::Posted final
{
public:
    Posted(std::shared_ptr<CallGuard> guard, std::shared_ptr<Call> call)
        : m_guard(std::move(guard)), m_call(std::move(call))
    {
    }
    Posted(Posted &&other) noexcept : m_guard(std::move(other.m_guard)), m_call(std::move(other.m_call)) {}
    ~Posted()
    {
        if (m_guard) {
            fence();
            m_guard->finish(*m_call);
        }
    }
    Posted(const Posted &) = delete;
    Posted &operator=(const Posted &) = delete;
    Posted &operator=(Posted &&) = delete;

    void operator()()
    {
        fence();
        m_guard->runPosted(*m_call);
        m_guard->finish(*m_call);
        m_guard.reset();
    }

private:
    // Pairs with the lock the poster held, before anything the poster made is touched here.
    static void fence() { const std::lock_guard posted(postLock()); }

    std::shared_ptr<CallGuard> m_guard;
    std::shared_ptr<Call> m_call;
};

void CallGuard::enter()
{
    m_running.push_back(std::this_thread::get_id());
}

void CallGuard::leave()
{
    const std::lock_guard lock(m_mutex);
    m_running.erase(std::find(m_running.begin(), m_running.end(), std::this_thread::get_id()));
    m_changed.notify_all();
}

bool CallGuard::runHere(const std::function<void()> &fn)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        enter();
    }
    struct Leave
    {
        CallGuard *guard;
        ~Leave() { guard->leave(); }
    } leaveOnExit{this};
    fn();
    return true;
}

void CallGuard::runPosted(Call &call)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed)
            return;
        call.state = Call::State::Running;
        enter();
    }
    std::exception_ptr error;
    try {
        call.fn();
    } catch (...) {
        error = std::current_exception();
    }
    leave();
    const std::lock_guard lock(m_mutex);
    call.ran = true;
    // Moved, not copied, here and by the caller: the caller's thread then holds the only reference
    // and frees the error object itself.
    call.error = std::move(error);
}

void CallGuard::finish(Call &call)
{
    const std::lock_guard lock(m_mutex);
    call.state = Call::State::Finished;
    m_changed.notify_all();
}

bool CallGuard::runOnMainThread(const std::function<void()> &fn)
{
    if (isMainThread())
        return runHere(fn);

    auto call = std::make_shared<Call>();
    call->fn = fn;
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
    }
    {
        const std::lock_guard posting(postLock());
        QMetaObject::invokeMethod(QCoreApplication::instance(), Posted(shared_from_this(), call), Qt::QueuedConnection);
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return call->state == Call::State::Finished || m_closed; });
    const bool ran = call->ran;
    const std::exception_ptr error = std::move(call->error);
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
    return ran;
}

void CallGuard::close()
{
    std::unique_lock lock(m_mutex);
    m_closed = true;
    m_changed.notify_all();
    const auto me = std::this_thread::get_id();
    m_changed.wait(lock,
                   [&] { return std::all_of(m_running.begin(), m_running.end(), [&](auto id) { return id == me; }); });
}

} // namespace pelmora
