// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace pelmora {

using WebZegar = std::function<std::chrono::steady_clock::time_point()>;

// The web sessions: random ids, state on our side, idle time-out, a capped number.
class TSesjeWeb final
{
public:
    static constexpr std::chrono::minutes kLimitBezczynnosci{10};
    static constexpr std::size_t kDomyslnyLimit = 1000;

    explicit TSesjeWeb(std::size_t limit = kDomyslnyLimit);

    struct Wynik
    {
        std::string id;    // the session's id (a new one when nova)
        bool nowa = false; // the cookie was missing, unknown or expired
        bool zalogowana = false;
    };

    // The session of a cookie value, or a fresh one; touches its idle time.
    [[nodiscard]] Wynik Znajdz(const std::string &cookie);
    // After a successful login: the old id is dropped, a new logged-in one returned.
    [[nodiscard]] std::string Zaloguj(const std::string &id);
    [[nodiscard]] bool Zalogowana(const std::string &id);
    [[nodiscard]] std::size_t Liczba() const;

    void setZegar(WebZegar zegar) { m_zegar = std::move(zegar); }

    // 32 lower-case hex characters from 16 random bytes.
    [[nodiscard]] static std::string NoweId();

private:
    struct Sesja
    {
        bool zalogowana = false;
        std::chrono::steady_clock::time_point ostatnio;
    };
    std::string dodaj(bool zalogowana); // with m_mutex held
    void zamiataj();                    // with m_mutex held

    std::size_t m_limit;
    WebZegar m_zegar;
    mutable std::mutex m_mutex;
    std::map<std::string, Sesja> m_sesje;
};

// Wrong web passwords per client address: after kProg of them within a minute the address is
// refused for a minute; other addresses are never slowed.
class TBlokadaLogowania final
{
public:
    static constexpr int kProg = 5;
    static constexpr std::chrono::minutes kOkno{1};

    [[nodiscard]] bool Zablokowany(const std::string &adres);
    void Blad(const std::string &adres);
    void setZegar(WebZegar zegar) { m_zegar = std::move(zegar); }

private:
    struct Stan
    {
        std::deque<std::chrono::steady_clock::time_point> bledy;
        std::chrono::steady_clock::time_point blokadaDo{};
    };
    static constexpr std::size_t kMaxAdresow = 10000;

    WebZegar m_zegar = [] { return std::chrono::steady_clock::now(); };
    std::mutex m_mutex;
    std::map<std::string, Stan> m_adresy;
};

} // namespace pelmora
