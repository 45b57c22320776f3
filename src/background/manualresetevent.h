// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <condition_variable>
#include <optional>
#include <span>
#include <vector>

namespace pelmora {

// A manual-reset event: stays signalled until reset, wakes every waiter. A thread can wait
// for any one (or all) of several events at once.
class ManualResetEvent final
{
public:
    static constexpr int WaitTimeout = -1;
    static constexpr int WaitFailed = -2;

    ManualResetEvent() = default;
    ~ManualResetEvent();
    ManualResetEvent(const ManualResetEvent &) = delete;
    ManualResetEvent &operator=(const ManualResetEvent &) = delete;

    void set();
    void reset();
    [[nodiscard]] bool isSet() const;

    // Marks the event as gone: current and later waits that include it end with WaitFailed.
    void close();

    // Waits until the event is signalled (true) or the time-out passes (false); no time-out waits for ever.
    bool wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Waits for any one of the events (or all of them when waitAll is true). Returns the position of
    // the first signalled event (0 with waitAll), WaitTimeout, or WaitFailed for an empty span or a
    // closed event. The same event may appear more than once.
    [[nodiscard]] static int waitFor(std::span<ManualResetEvent *const> events, bool waitAll,
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt);

private:
    bool m_signalled = false;
    bool m_closed = false;
    std::vector<std::condition_variable *> m_waiters;
};

} // namespace pelmora
