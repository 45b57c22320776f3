// SPDX-License-Identifier: MIT
#include "background/manualresetevent.h"

#include <algorithm>
#include <mutex>

namespace pelmora {
namespace {

// One lock for the state of every event. Holding it across all events of a wait makes
// "any of" and "all of" tests atomic without lock-ordering rules; it is held only for flag
// flips and waiter bookkeeping, never while anyone sleeps.
std::mutex &eventLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

ManualResetEvent::~ManualResetEvent() = default;

void ManualResetEvent::set()
{
    const std::lock_guard lock(eventLock());
    m_signalled = true;
    for (std::condition_variable *cv : m_waiters)
        cv->notify_all();
}

void ManualResetEvent::reset()
{
    const std::lock_guard lock(eventLock());
    m_signalled = false;
}

bool ManualResetEvent::isSet() const
{
    const std::lock_guard lock(eventLock());
    return m_signalled;
}

void ManualResetEvent::close()
{
    const std::lock_guard lock(eventLock());
    m_closed = true;
    for (std::condition_variable *cv : m_waiters)
        cv->notify_all();
}

bool ManualResetEvent::wait(std::optional<std::chrono::milliseconds> timeout)
{
    ManualResetEvent *const self[] = {this};
    return waitFor(self, false, timeout) == 0;
}

int ManualResetEvent::waitFor(std::span<ManualResetEvent *const> events, bool waitAll,
                              std::optional<std::chrono::milliseconds> timeout)
{
    if (events.empty())
        return WaitFailed;
    const auto deadline =
        timeout ? std::chrono::steady_clock::now() + *timeout : std::chrono::steady_clock::time_point{};

    auto outcome = [&]() -> std::optional<int> {
        if (std::any_of(events.begin(), events.end(), [](const ManualResetEvent *e) { return e->m_closed; }))
            return WaitFailed;
        if (waitAll) {
            if (std::all_of(events.begin(), events.end(), [](const ManualResetEvent *e) { return e->m_signalled; }))
                return 0;
            return std::nullopt;
        }
        const auto first =
            std::find_if(events.begin(), events.end(), [](const ManualResetEvent *e) { return e->m_signalled; });
        if (first != events.end())
            return static_cast<int>(first - events.begin());
        return std::nullopt;
    };

    std::unique_lock lock(eventLock());
    if (const auto done = outcome())
        return *done;
    // The waiter's condition variable is known to every event of the wait while it sleeps; the
    // registration ends (under the lock) before the variable goes away.
    struct Registration
    {
        std::span<ManualResetEvent *const> events;
        std::condition_variable cv;
        explicit Registration(std::span<ManualResetEvent *const> e) : events(e)
        {
            for (ManualResetEvent *event : events)
                event->m_waiters.push_back(&cv);
        }
        ~Registration()
        {
            for (ManualResetEvent *event : events)
                event->m_waiters.erase(std::find(event->m_waiters.begin(), event->m_waiters.end(), &cv));
        }
        Registration(const Registration &) = delete;
        Registration &operator=(const Registration &) = delete;
    } registration(events);
    std::condition_variable &cv = registration.cv;
    for (;;) {
        if (!timeout) {
            cv.wait(lock);
        } else if (cv.wait_until(lock, deadline) == std::cv_status::timeout) {
            const auto done = outcome();
            return done ? *done : WaitTimeout;
        }
        if (const auto done = outcome())
            return *done;
    }
}

} // namespace pelmora
