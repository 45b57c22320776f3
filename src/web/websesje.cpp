// SPDX-License-Identifier: MIT
#include "web/websesje.h"

#include <algorithm>
#include <stdexcept>

#include <openssl/rand.h>

namespace pelmora {

// A limit of 0 becomes 1, so dodaj always has room for the session it makes. The clock is
// steady_clock::now until setZegar replaces it.
TSesjeWeb::TSesjeWeb(std::size_t limit)
    : m_limit(std::max<std::size_t>(limit, 1)), m_zegar([] { return std::chrono::steady_clock::now(); })
{
}

std::string TSesjeWeb::NoweId()
{
    unsigned char bytes[16];
    // A failed random source throws rather than give a weak id; from Znajdz or Zaloguj the
    // exception leaves through the lock_guard, which unlocks the mutex.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("RAND_bytes failed");
    static const char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (unsigned char b : bytes) {
        // High nibble first: byte 0xA7 gives "a7".
        id.push_back(hex[b >> 4]);
        id.push_back(hex[b & 15]);
    }
    return id;
}

void TSesjeWeb::zamiataj()
{
    const auto teraz = m_zegar();
    // Idle for exactly kLimitBezczynnosci counts as expired, the same boundary Znajdz keeps with
    // its < test.
    std::erase_if(m_sesje, [&](const auto &s) { return teraz - s.second.ostatnio >= kLimitBezczynnosci; });
}

std::string TSesjeWeb::dodaj(bool zalogowana)
{
    // Expired sessions are swept only when the map is full; if that frees a slot, no live session
    // is evicted.
    if (m_sesje.size() >= m_limit)
        zamiataj();
    // Otherwise the least recently used go until one slot is free: with limit 2 and two live
    // sessions, the one touched earlier is dropped.
    while (m_sesje.size() >= m_limit) {
        // The one idle the longest goes first.
        const auto najstarsza = std::min_element(m_sesje.begin(), m_sesje.end(), [](const auto &a, const auto &b) {
            return a.second.ostatnio < b.second.ostatnio;
        });
        m_sesje.erase(najstarsza);
    }
    std::string id = NoweId();
    m_sesje[id] = Sesja{zalogowana, m_zegar()};
    return id;
}

TSesjeWeb::Wynik TSesjeWeb::Znajdz(const std::string &cookie)
{
    std::lock_guard lock(m_mutex);
    const auto teraz = m_zegar();
    if (auto it = m_sesje.find(cookie); it != m_sesje.end()) {
        // An expired id is erased and a new, not logged-in session made, so a stale cookie never
        // revives its old login.
        if (teraz - it->second.ostatnio < kLimitBezczynnosci) {
            it->second.ostatnio = teraz;
            return {cookie, false, it->second.zalogowana};
        }
        m_sesje.erase(it);
    }
    return {dodaj(false), true, false};
}

std::string TSesjeWeb::Zaloguj(const std::string &id)
{
    std::lock_guard lock(m_mutex);
    // Erasing the old id first means the cookie from before login stops working after it; an
    // unknown id is simply nothing to erase.
    m_sesje.erase(id);
    return dodaj(true);
}

bool TSesjeWeb::Zalogowana(const std::string &id)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sesje.find(id);
    return it != m_sesje.end() && it->second.zalogowana;
}

std::size_t TSesjeWeb::Liczba() const
{
    std::lock_guard lock(m_mutex);
    return m_sesje.size();
}

bool TBlokadaLogowania::Zablokowany(const std::string &adres)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_adresy.find(adres);
    // An address never seen, or whose block has run out, is not blocked.
    return it != m_adresy.end() && m_zegar() < it->second.blokadaDo;
}

void TBlokadaLogowania::Blad(const std::string &adres)
{
    std::lock_guard lock(m_mutex);
    const auto teraz = m_zegar();
    // When the table is full, addresses neither blocked nor with an error inside the window are
    // removed first.
    if (m_adresy.size() >= kMaxAdresow) {
        std::erase_if(m_adresy, [&](const auto &a) {
            return teraz >= a.second.blokadaDo && (a.second.bledy.empty() || teraz - a.second.bledy.back() >= kOkno);
        });
    }
    Stan &stan = m_adresy[adres];
    // Only the last minute counts: with kProg 5, the fifth wrong password within a minute blocks
    // the address until a minute after it, and the count restarts from zero.
    while (!stan.bledy.empty() && teraz - stan.bledy.front() >= kOkno)
        stan.bledy.pop_front();
    stan.bledy.push_back(teraz);
    if (static_cast<int>(stan.bledy.size()) >= kProg) {
        stan.blokadaDo = teraz + kOkno;
        stan.bledy.clear();
    }
}

} // namespace pelmora
