// SPDX-License-Identifier: MIT
#include "background/callguard.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace pelmora {

bool isMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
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

namespace {

// Owned by the function object queued on the main thread. When that object is destroyed without
// having run (the application ended first), the caller is released instead of waiting for ever.
class Ticket final
{
public:
    explicit Ticket(std::function<void()> finish) : m_finish(std::move(finish)) {}
    ~Ticket()
    {
        if (m_finish)
            m_finish();
    }
    Ticket(const Ticket &) = delete;
    Ticket &operator=(const Ticket &) = delete;

    std::function<void()> take() { return std::exchange(m_finish, {}); }

private:
    std::function<void()> m_finish;
};

} // namespace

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

bool CallGuard::runOnMainThread(const std::function<void()> &fn)
{
    if (isMainThread())
        return runHere(fn);

    auto call = std::make_shared<Call>();
    call->fn = fn;
    auto self = shared_from_this();
    // Runs on the main thread: the handler, unless the guard closed meanwhile.
    auto run = [self, call] {
        {
            const std::lock_guard lock(self->m_mutex);
            if (self->m_closed)
                return;
            call->state = Call::State::Running;
            self->enter();
        }
        try {
            call->fn();
        } catch (...) {
            call->error = std::current_exception();
        }
        self->leave();
        const std::lock_guard lock(self->m_mutex);
        call->ran = true;
    };
    auto finish = [self, call] {
        const std::lock_guard lock(self->m_mutex);
        call->state = Call::State::Finished;
        self->m_changed.notify_all();
    };
    auto ticket = std::make_shared<Ticket>(finish);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [run, ticket] {
            run();
            ticket->take()();
        },
        Qt::QueuedConnection);
    ticket.reset();

    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return call->state == Call::State::Finished || m_closed; });
    const bool ran = call->ran;
    const std::exception_ptr error = call->error;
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
