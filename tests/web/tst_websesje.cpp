// SPDX-License-Identifier: MIT
// Web sessions and login throttling, on a clock of the test's own.
#include <memory>
#include <set>

#include <QTest>

#include "testrunner.h"
#include "web/websesje.h"

using namespace pelmora;
using namespace std::chrono_literals;

namespace {

// Test clock whose time point lives behind a shared_ptr, so every function handed out by funkcja()
// reads the value later moved by dodaj; it starts 1000h past the steady_clock epoch rather than at
// it.
struct Zegar
{
    std::shared_ptr<std::chrono::steady_clock::time_point> teraz =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 1000h);
    WebZegar funkcja() const
    {
        // The lambda copies the shared_ptr, so it stays valid after this Zegar is gone and sees
        // each later dodaj.
        return [t = teraz] { return *t; };
    }
    void dodaj(std::chrono::steady_clock::duration d) { *teraz += d; }
};

} // namespace

class TestWebSesje final : public QObject
{
    Q_OBJECT

private slots:
    void idsAreRandomHex()
    {
        // A set of 1000 ids that ends with size 1000 shows that no id repeated; each must be
        // exactly 32 lowercase hex characters.
        std::set<std::string> ids;
        for (int i = 0; i < 1000; ++i) {
            const std::string id = TSesjeWeb::NoweId();
            QCOMPARE(id.size(), std::size_t{32});
            QVERIFY(id.find_first_not_of("0123456789abcdef") == std::string::npos);
            ids.insert(id);
        }
        QCOMPARE(ids.size(), std::size_t{1000});
    }

    void idleTimeoutAndFreshIdAfterLogin()
    {
        Zegar z;
        TSesjeWeb s;
        s.setZegar(z.funkcja());
        // An empty id gives a new session that is not logged in.
        const auto a = s.Znajdz("");
        QVERIFY(a.nowa);
        QVERIFY(!a.zalogowana);
        // Logging in hands back a different id and retires the old one, so a later lookup of the
        // old id starts a new session.
        const std::string zalogowana = s.Zaloguj(a.id);
        QVERIFY(zalogowana != a.id);
        QVERIFY(s.Zalogowana(zalogowana));
        QVERIFY(!s.Zalogowana(a.id)); // the id seen before the login is gone
        QCOMPARE(s.Znajdz(a.id).nowa, true);

        // The idle time counts from the last lookup, not from login: 9min59s and then 9min
        // (18min59s in total) keep the session, while one idle gap of exactly 10min ends it.
        z.dodaj(9min + 59s); // every request restarts the idle time
        auto b = s.Znajdz(zalogowana);
        QVERIFY(!b.nowa && b.zalogowana);
        z.dodaj(9min);
        b = s.Znajdz(zalogowana);
        QVERIFY(!b.nowa && b.zalogowana);
        z.dodaj(10min);
        b = s.Znajdz(zalogowana);
        // An expired id is not revived: the lookup opens a new, logged-out session under a fresh
        // id.
        QVERIFY(b.nowa);
        QVERIFY(!b.zalogowana);
        QVERIFY(b.id != zalogowana);
    }

    void countCappedOldestIdleDropped()
    {
        Zegar z;
        // Capacity of three sessions.
        TSesjeWeb s(3);
        s.setZegar(z.funkcja());
        const std::string a = s.Znajdz("").id;
        z.dodaj(1s);
        const std::string b = s.Znajdz("").id;
        z.dodaj(1s);
        const std::string c = s.Znajdz("").id;
        z.dodaj(1s);
        // Looking up a refreshes its last use, so by idle time the order becomes b (longest), c,
        // a.
        QVERIFY(!s.Znajdz(a).nowa); // a is now the most recent
        z.dodaj(1s);
        (void)s.Znajdz("");
        QCOMPARE(s.Liczba(), std::size_t{3});
        QVERIFY(!s.Znajdz(a).nowa);
        QVERIFY(!s.Znajdz(c).nowa);
        QCOMPARE(s.Liczba(), std::size_t{3});
        // b is gone, so this lookup creates a session, and that in turn evicts another one.
        QVERIFY(s.Znajdz(b).nowa); // b was idle the longest
        // A thousand unknown ids each create a session, yet eviction keeps the count at the cap.
        for (int i = 0; i < 1000; ++i)
            (void)s.Znajdz(TSesjeWeb::NoweId());
        QCOMPARE(s.Liczba(), std::size_t{3});
    }

    void throttlePerAddressForAMinute()
    {
        Zegar z;
        TBlokadaLogowania b;
        b.setZegar(z.funkcja());
        // Wrong passwords spread over more than a minute never block.
        for (int i = 0; i < 10; ++i) {
            b.Blad("10.0.0.1");
            z.dodaj(16s);
            QVERIFY(!b.Zablokowany("10.0.0.1"));
        }
        // kProg-1 failures at the same instant leave the address free; the kProg-th blocks it, and
        // other addresses are unaffected.
        for (int i = 0; i < TBlokadaLogowania::kProg - 1; ++i)
            b.Blad("10.0.0.2");
        QVERIFY(!b.Zablokowany("10.0.0.2"));
        b.Blad("10.0.0.2");
        QVERIFY(b.Zablokowany("10.0.0.2"));
        QVERIFY(!b.Zablokowany("10.0.0.3"));
        // The block lasts exactly 60s: it still holds at 59s and is lifted at 60s.
        z.dodaj(59s);
        QVERIFY(b.Zablokowany("10.0.0.2"));
        z.dodaj(1s);
        QVERIFY(!b.Zablokowany("10.0.0.2"));
        b.Blad("10.0.0.2"); // counting starts afresh
        QVERIFY(!b.Zablokowany("10.0.0.2"));
    }
};

PELMORA_TEST(TestWebSesje)
#include "tst_websesje.moc"
