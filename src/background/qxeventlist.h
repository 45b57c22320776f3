// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include <QList>
#include <QObject>

namespace pelmora {

class ManualResetEvent;

// A set of manual-reset events addressed by number, so that one thread can wait for any of several
// while others signal them by ID. An item is created, non-signalled, the first time any operation
// uses its ID, and lives until UsunWszystkie or destruction. Every operation is safe from any
// thread: look-up and creation hold the list's lock, waits happen outside it.
class TQXEventList final : public QObject
{
    Q_OBJECT

public:
    using IDs = QList<quint16>;

    explicit TQXEventList(QObject *AOwner = nullptr);
    // Waits still running on the list's events end with -1 (false).
    ~TQXEventList() override;

    // Drops every item; waits on them end with -1 (false).
    void UsunWszystkie();

    [[nodiscard]] bool Events(quint16 ID);
    void setEvents(quint16 ID, bool value);

    void SetAll() { SetAll({}); }
    void SetAll(const IDs &Except);
    void ResetAll() { ResetAll({}); }
    void ResetAll(const IDs &Except);

    // True when any one of the events (all of them with WaitAll) is signalled within the time-out.
    [[nodiscard]] bool Wait(const IDs &List, bool WaitAll, std::chrono::milliseconds TimeOut);
    [[nodiscard]] bool Wait(const IDs &List, bool WaitAll);
    // The ID of a signalled event (the first in the caller's order), or -1 on time-out, for an empty
    // list or when the events were dropped meanwhile. Any number of IDs may be given.
    [[nodiscard]] int Wait(const IDs &List, std::chrono::milliseconds TimeOut);
    [[nodiscard]] int Wait(const IDs &List);
    // A bare number is neither a wait-all flag nor a time-out in disguise.
    template <typename T, typename = std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
    int Wait(const IDs &List, T) = delete;

private:
    struct Item
    {
        quint16 ID;
        std::shared_ptr<ManualResetEvent> event;
    };
    std::shared_ptr<ManualResetEvent> item(quint16 ID);
    void setAllExcept(const IDs &Except, bool value);
    int waitCore(const IDs &List, bool WaitAll, std::optional<std::chrono::milliseconds> TimeOut);

    std::mutex m_mutex;
    std::vector<Item> m_items;
};

} // namespace pelmora
