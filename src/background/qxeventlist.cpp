// SPDX-License-Identifier: MIT
#include "background/qxeventlist.h"

#include <algorithm>

#include "background/manualresetevent.h"

namespace pelmora {

TQXEventList::TQXEventList(QObject *AOwner) : QObject(AOwner) {}

TQXEventList::~TQXEventList()
{
    UsunWszystkie();
}

// Looks up an ID and creates a non-signalled event for it if it is missing; the caller must hold
// m_mutex. The search is linear. The result is a shared pointer, so a waiter keeps its event alive
// even after UsunWszystkie removes the item.
std::shared_ptr<ManualResetEvent> TQXEventList::item(quint16 ID)
{
    // Caller holds m_mutex.
    const auto found = std::find_if(m_items.begin(), m_items.end(), [ID](const Item &i) { return i.ID == ID; });
    if (found != m_items.end())
        return found->event;
    m_items.push_back({ID, std::make_shared<ManualResetEvent>()});
    return m_items.back().event;
}

void TQXEventList::UsunWszystkie()
{
    std::vector<Item> dropped;
    {
        const std::lock_guard lock(m_mutex);
        // Swapping under the lock empties the list at once, and the closing below runs without
        // m_mutex held.
        dropped.swap(m_items);
    }
    // A waiter keeps its events alive; closing them tells it the wait failed rather than leaving it
    // asleep on events nobody can reach any more.
    for (const Item &i : dropped)
        i.event->close();
}

bool TQXEventList::Events(quint16 ID)
{
    const std::lock_guard lock(m_mutex);
    return item(ID)->isSet();
}

// An unknown ID gets its item here, so setting an ID before anyone waits on it leaves it signalled
// for a later Wait.
void TQXEventList::setEvents(quint16 ID, bool value)
{
    const std::lock_guard lock(m_mutex);
    const auto event = item(ID);
    if (value)
        event->set();
    else
        event->reset();
}

void TQXEventList::SetAll(const IDs &Except)
{
    setAllExcept(Except, true);
}

void TQXEventList::ResetAll(const IDs &Except)
{
    setAllExcept(Except, false);
}

// Only items that already exist are touched; an ID never used before is not created, so it stays
// unsignalled.
void TQXEventList::setAllExcept(const IDs &Except, bool value)
{
    const std::lock_guard lock(m_mutex);
    for (const Item &i : m_items) {
        if (Except.contains(i.ID))
            continue;
        if (value)
            i.event->set();
        else
            i.event->reset();
    }
}

int TQXEventList::waitCore(const IDs &List, bool WaitAll, std::optional<std::chrono::milliseconds> TimeOut)
{
    if (List.isEmpty())
        return -1;
    // The events are collected under m_mutex but waited on outside it, so other threads can set
    // them meanwhile. A repeated ID yields the same event twice, which waitFor allows.
    std::vector<std::shared_ptr<ManualResetEvent>> owned;
    owned.reserve(static_cast<size_t>(List.size()));
    {
        const std::lock_guard lock(m_mutex);
        for (const quint16 ID : List)
            owned.push_back(item(ID));
    }
    std::vector<ManualResetEvent *> events;
    events.reserve(owned.size());
    for (const auto &event : owned)
        events.push_back(event.get());
    const int position = ManualResetEvent::waitFor(events, WaitAll, TimeOut);
    if (position < 0)
        return -1;
    // Maps the position back to the caller's ID: for List {7, 3, 9} with only 3 signalled, waitFor
    // returns 1 and the result is 3. IDs are quint16, so -1 can never be mistaken for an ID.
    return List.at(WaitAll ? 0 : position);
}

bool TQXEventList::Wait(const IDs &List, bool WaitAll, std::chrono::milliseconds TimeOut)
{
    return waitCore(List, WaitAll, TimeOut) != -1;
}

bool TQXEventList::Wait(const IDs &List, bool WaitAll)
{
    return waitCore(List, WaitAll, std::nullopt) != -1;
}

int TQXEventList::Wait(const IDs &List, std::chrono::milliseconds TimeOut)
{
    return waitCore(List, false, TimeOut);
}

int TQXEventList::Wait(const IDs &List)
{
    return waitCore(List, false, std::nullopt);
}

} // namespace pelmora
