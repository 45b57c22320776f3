// SPDX-License-Identifier: MIT
// The check service against ewus-sim over HTTPS: session, retry, confirmation files, concurrency.
#include <atomic>
#include <thread>

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "entitlement/checkservice.h"
#include "entitlement/confirmations.h"
#include "ewus/ewusexchange.h"
#include "ewus/qx_ewus.h"
#include "simprocess.h"
#include "testfiles.h"
#include "testrunner.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// The double gets one account whose login and password match demoKonfig; the password contains &
// and <, which the login request must carry intact.
const auto kAccount = u"--account=TEST1:haslo&<:1:SWD:123456789"_s;
// Base time of every stored file name: this instant gives the prefix 20130305_140309.
const QDateTime kCzas(QDate(2013, 3, 5), QTime(14, 3, 9));
// The PESELs the double answers as insured, not insured and unknown to CWU; kPolskie is expected
// to answer as insured as well.
const auto kUbezp = u"79060804378"_s;
const auto kNieUbezp = u"55021562501"_s;
const auto kNieznany = u"01010153201"_s;
const auto kPolskie = u"44051401359"_s;
// The text expected when the double refuses the credentials; "\r" is the desktop line break.
const auto kBrakLoginu =
    u"Podczas logowania do systemu eWUŚ wystąpił błąd:\rBrak identyfikacji operatora. Podane parametry logowania są nieprawidłowe."_s;

TKonfig demoKonfig()
{
    TKonfig k;
    k.Login = u"TEST1"_s;
    k.Pass = u"haslo&<"_s;
    k.SW_ID = u"123456789"_s;
    k.setOddzial(1);
    return k;
}

std::unique_ptr<Tqx_eWUS> clientOf(const sim::SimProcess &sim)
{
    // The client posts over HTTPS to the double and verifies it against the double's CA file.
    return std::make_unique<Tqx_eWUS>(MakeHttpsPoster(sim.caFile()), sim.baseUrl());
}

// kCzas, one second later every perSecond-th call (never later for 0).
TSerwisSprawdzania::Clock steppingClock(int perSecond)
{
    // The counter is shared and atomic, so copies of the clock share one count even across
    // threads; with perSecond 3, calls 0–2 give kCzas and calls 3–5 give kCzas + 1 s.
    auto calls = std::make_shared<std::atomic<int>>(0);
    return [calls, perSecond] { return kCzas.addSecs(perSecond > 0 ? calls->fetch_add(1) / perSecond : 0); };
}

// Starts from a cleared record with only the PESEL set; the return value is dropped because the
// tests read only the filled record.
TeWUS_SprawdzPeselData check(TSerwisSprawdzania &serwis, const QString &pesel)
{
    TeWUS_SprawdzPeselData d;
    d.Czysc();
    d.Pesel = pesel;
    (void)serwis.eWUS_SprawdzPesel(&d);
    return d;
}

// "login", "logout" or "check:PESEL" for each request the double saw.
QStringList kinds(const sim::SimProcess &sim)
{
    // Compiled once; captures the text of the numer_pesel element, which is empty when the element
    // is absent.
    static const QRegularExpression peselRe(u"<ewus:numer_pesel>([^<]*)<"_s);
    QStringList out;
    for (const sim::LoggedRequest &r : sim.requests()) {
        const QString body = QString::fromUtf8(r.body);
        // Any request that is neither a logout nor a login counts as a check.
        if (body.contains(u"<logout"_s))
            out << u"logout"_s;
        else if (body.contains(u"<login"_s))
            out << u"login"_s;
        else
            out << u"check:"_s + peselRe.match(body).captured(1);
    }
    return out;
}

QStringList storedNames(const QString &home, const char *folder = kFolderPotwierdzen)
{
    // Files, hidden ones included, are sorted by name so list comparisons are stable; a missing
    // folder gives an empty list.
    return QDir(home + u'/' + QLatin1String(folder)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

class TestCheckService final : public QObject
{
    Q_OBJECT

    std::unique_ptr<sim::SimProcess> m_sim;
    QTemporaryDir m_home;
    TKonfig m_konfig;

    // Starts a fresh double with the account plus extra options; a failed start is only warned
    // about, so the test then fails on its comparisons.
    std::unique_ptr<TSerwisSprawdzania> started(const QStringList &options = {}, int perSecond = 1)
    {
        m_sim = std::make_unique<sim::SimProcess>();
        if (!m_sim->start(QStringList{kAccount} + options))
            qWarning("%s", qPrintable(m_sim->error()));
        auto serwis = std::make_unique<TSerwisSprawdzania>(m_konfig, clientOf(*m_sim), m_home.path());
        // The stepping clock makes stored file names predictable from the order of calls.
        serwis->setClock(steppingClock(perSecond));
        return serwis;
    }

private slots:
    void init()
    {
        m_konfig = demoKonfig();
        QVERIFY(m_home.isValid());
        // Each test starts from an empty home, which several tests later check with isEmpty.
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
    }

    // Stops the double after each test so the next one starts its own.
    void cleanup() { m_sim.reset(); }

    void sessionReusedAndFilesExact()
    {
        // One login serves all three checks, and with one clock step per call the three files are
        // one second apart: 140309, 140310, 140311.
        auto serwis = started();
        QCOMPARE(check(*serwis, kUbezp).DanePacjenta.res, dcrOK);
        QCOMPARE(check(*serwis, kNieUbezp).DanePacjenta.res, dcrNieUbezpieczony);
        QCOMPARE(check(*serwis, kNieznany).DanePacjenta.res, dcrBrakWCWU);
        QCOMPARE(kinds(*m_sim),
                 (QStringList{u"login"_s, u"check:"_s + kUbezp, u"check:"_s + kNieUbezp, u"check:"_s + kNieznany}));
        QCOMPARE(storedNames(m_home.path()),
                 (QStringList{u"20130305_140309_79060804378.xml"_s, u"20130305_140310_55021562501.xml"_s,
                              u"20130305_140311_01010153201.xml"_s}));
        // No upload destination: no waiting copies.
        QVERIFY(!QFileInfo::exists(m_home.path() + u"/eWUS_PotwierdzeniaFTP"_s));

        // The file holds the client's confirmation text, CR LF lines in UTF-8 with a BOM.
        Tqx_eWUS direct(MakeHttpsPoster(m_sim->caFile()), m_sim->baseUrl());
        QVERIFY(direct.Login(m_konfig.Login, m_konfig.Pass, m_konfig.SW_ID, false, 1));
        QString raw;
        (void)direct.Sprawdz(kUbezp, raw);
        const QByteArray bytes =
            readWholeFile(m_home.path() + u"/eWUS_Potwierdzenia/20130305_140309_79060804378.xml"_s);
        // Alike but for the time of the operation, which the double stamps on every answer.
        static const QRegularExpression stamp(u"data_czas_operacji=\"[^\"]*\""_s);
        QCOMPARE(QString::fromUtf8(bytes).replace(stamp, QString()),
                 QString::fromUtf8(TrescPotwierdzenia(raw)).replace(stamp, QString()));
        // The file starts with the UTF-8 byte order mark followed by the reply's root element.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF<ns2:status_cwu_odp "));
        QVERIFY(bytes.endsWith("\r\n"));
        // Every LF belongs to a CR LF pair.
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    }

    void expiredSessionRetried_data()
    {
        QTest::addColumn<int>("perSecond");
        QTest::addColumn<QStringList>("files");
        // With expire-after=1 the second check gets a fault, and the service logs out, logs in and
        // repeats the check; a one-second step stores the fault reply and the retry reply under
        // separate names.
        QTest::newRow("each reply its second")
            << 1
            << QStringList{u"20130305_140309_79060804378.xml"_s, u"20130305_140310_55021562501.xml"_s,
                           u"20130305_140311_55021562501.xml"_s};
        // With the clock frozen, the fault reply and the retry reply share a name, so the retry
        // overwrites the fault file and two files remain, listed by name.
        QTest::newRow("one second: the retry replaces")
            << 0 << QStringList{u"20130305_140309_55021562501.xml"_s, u"20130305_140309_79060804378.xml"_s};
    }

    void expiredSessionRetried()
    {
        QFETCH(int, perSecond);
        QFETCH(QStringList, files);
        auto serwis = started({u"--expire-after=1"_s}, perSecond);
        QCOMPARE(check(*serwis, kUbezp).DanePacjenta.res, dcrOK);
        const TeWUS_SprawdzPeselData d = check(*serwis, kNieUbezp);
        QCOMPARE(d.DanePacjenta.res, dcrNieUbezpieczony);
        QVERIFY(!d.LoginErr);
        QCOMPARE(kinds(*m_sim), (QStringList{u"login"_s, u"check:"_s + kUbezp, u"check:"_s + kNieUbezp, u"logout"_s,
                                             u"login"_s, u"check:"_s + kNieUbezp}));
        QCOMPARE(storedNames(m_home.path()), files);
        const QString dir = m_home.path() + u"/eWUS_Potwierdzenia/"_s;
        if (perSecond == 1) {
            // The fault reply is kept whole.
            const QByteArray fault = readWholeFile(dir + files[1]);
            QVERIFY(fault.contains("soapenv:Fault"));
            QVERIFY(fault.contains("soapenv:Envelope"));
        }
        // The last reply for the PESEL is the retry, and it holds a real answer, not the fault.
        const QByteArray retry = readWholeFile(dir + (perSecond == 1 ? files[2] : files[0]));
        QVERIFY(retry.contains("status_cwu_odp"));
        QVERIFY(!retry.contains("Fault"));
    }

    void wrongPassword()
    {
        m_konfig.Pass = u"zle"_s;
        auto serwis = started();
        const TeWUS_SprawdzPeselData d = check(*serwis, kUbezp);
        QVERIFY(d.LoginErr);
        QCOMPARE(d.LoginErrMsg, kBrakLoginu);
        QCOMPARE(d.DanePacjenta.res, dcrBlad);
        // The refused login ends the check: no check request is sent, and the empty home shows
        // that not even the folder is created.
        QCOMPARE(kinds(*m_sim), QStringList{u"login"_s});
        QVERIFY(QDir(m_home.path()).isEmpty());
    }

    // An expired password: the check reports it, the change goes through the service between
    // checks, and the next check logs in with the new password; version 5 reaches the client.
    void expiredPasswordChangedThroughService()
    {
        auto serwis = started({u"--expired=TEST1"_s});
        TeWUS_SprawdzPeselData d = check(*serwis, kUbezp);
        QVERIFY(d.LoginErr);
        QVERIFY(d.HasloWygaslo);
        QString komunikat;
        // A wrong old password is refused and the service's configuration keeps the old one; the
        // right one replaces the password in the service's copy.
        QVERIFY(!serwis->ZmienHaslo(u"zle"_s, u"Nowe-haslo-2"_s, komunikat));
        QCOMPARE(serwis->KopiaKonfiguracji().Pass, u"haslo&<"_s);
        QVERIFY2(serwis->ZmienHaslo(u"haslo&<"_s, u"Nowe-haslo-2"_s, komunikat), qPrintable(komunikat));
        QCOMPARE(serwis->KopiaKonfiguracji().Pass, u"Nowe-haslo-2"_s);

        TKonfig v5 = serwis->KopiaKonfiguracji();
        v5.CWU_Wersja = 5;
        // The version change reaches the service only through ZastosujKonfiguracje, because the
        // service keeps its own copy.
        serwis->ZastosujKonfiguracje(v5);
        d = check(*serwis, u"02082642235"_s);
        QVERIFY(!d.LoginErr && !d.HasloWygaslo);
        QCOMPARE(d.DanePacjenta.informacje.size(), 2);
    }

    void ownsItsConfiguration()
    {
        // The caller's record may change or die after the start; only ZastosujKonfiguracje counts.
        auto serwis = started();
        m_konfig.Pass = u"zle"_s;
        // The HTTP upload destination set after the start does not apply either, so no
        // waiting-copies folder appears.
        m_konfig.UploadDest = TKonfig::udHTTP;
        const TeWUS_SprawdzPeselData d = check(*serwis, kUbezp);
        QVERIFY(!d.LoginErr);
        QCOMPARE(d.DanePacjenta.res, dcrOK);
        QCOMPARE(serwis->KopiaKonfiguracji().Pass, demoKonfig().Pass);
        QVERIFY(!QFileInfo::exists(m_home.path() + u"/eWUS_PotwierdzeniaFTP"_s));
    }

    void exchangeErrorEndsTheCheck()
    {
        // The double faults the check with HTTP 503; each check ends as dcrBlad, which is not a
        // login error.
        auto serwis = started({u"--fault-on=broker"_s, u"--http-status=503"_s});
        for (int i = 0; i < 2; ++i) {
            const TeWUS_SprawdzPeselData d = check(*serwis, kUbezp);
            QCOMPARE(d.DanePacjenta.res, dcrBlad);
            QVERIFY(!d.LoginErr);
        }
        // No retry, no logout: the session stays for the next check.
        QCOMPARE(kinds(*m_sim), (QStringList{u"login"_s, u"check:"_s + kUbezp, u"check:"_s + kUbezp}));
        // A failed exchange stores nothing.
        QVERIFY(QDir(m_home.path()).isEmpty());
    }

    void unwritableFolderLeavesResult()
    {
        m_konfig.UploadDest = TKonfig::udHTTP;
        m_konfig.http_Adres = u"http://127.0.0.1:9/"_s;
        // A regular file at the folder's path keeps the confirmation folder from being created.
        QVERIFY(writeWholeFile(m_home.path() + u"/eWUS_Potwierdzenia"_s, "a file where the folder goes"));
        auto serwis = started();
        const TeWUS_SprawdzPeselData d = check(*serwis, kUbezp);
        QCOMPARE(d.DanePacjenta.res, dcrOK);
        QCOMPARE(d.DanePacjenta.nazwisko, u"NazwiskoTAK"_s);
        // When the main copy cannot be stored, no waiting copy for the HTTP upload is made either.
        QVERIFY(!QFileInfo::exists(m_home.path() + u"/eWUS_PotwierdzeniaFTP"_s));
        // The result is as usual, and it says the answer was kept nowhere, and why.
        QVERIFY(d.BladZapisu);
        QCOMPARE(d.NiezapisaneFolder, m_home.path() + u"/eWUS_Potwierdzenia"_s);
        QVERIFY(!d.NiezapisanePowod.isEmpty());
        QVERIFY(KomunikatNiezapisanegoPotwierdzenia(d).contains(d.NiezapisanePowod));

        // Stored again: the next check says nothing.
        QVERIFY(QFile::remove(m_home.path() + u"/eWUS_Potwierdzenia"_s));
        const TeWUS_SprawdzPeselData e = check(*serwis, kUbezp);
        QVERIFY(e.NiezapisanePowod.isEmpty() && e.NiezapisaneFolder.isEmpty());
    }

    void peselsThatCannotBeFileNames()
    {
        auto serwis = started();
        // These PESELs contain path separators or dot segments: each is still sent to the double,
        // but no file is written.
        for (const QString &pesel : {u"../../x"_s, u"4405/401359"_s, u"..\\..\\44051401359"_s})
            (void)check(*serwis, pesel);
        QCOMPARE(kinds(*m_sim).size(), 4); // they were checked, only their files are refused
        QVERIFY(QDir(m_home.path()).isEmpty());
    }

    void concurrentChecksOneAtATime()
    {
        constexpr int kThreads = 8;
        constexpr int kPerThread = 50;
        constexpr int kPerSecond = 3;
        // 8 threads with 50 checks each on a clock that steps every third call, and a session that
        // expires after 37 checks, so retries happen under contention.
        auto serwis = started({u"--expire-after=37"_s}, kPerSecond);
        const QStringList pesels{kUbezp, kNieUbezp, kNieznany, kPolskie};
        const QList<TDataCheckRes> expected{dcrOK, dcrNieUbezpieczony, dcrBrakWCWU, dcrOK};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int j = 0; j < kPerThread; ++j) {
                    // Each thread starts at a different PESEL and cycles through all four.
                    const int which = (t + j) % pesels.size();
                    const TeWUS_SprawdzPeselData d = check(*serwis, pesels[which]);
                    // Threads increment at once, so the counter is atomic; a login error or an
                    // unexpected result counts as wrong.
                    if (d.LoginErr || d.DanePacjenta.res != expected[which])
                        ++wrong;
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);

        // Every expiry is followed at once by logout, login and the same check: nothing overlapped.
        const QStringList seen = kinds(*m_sim);
        QCOMPARE(seen.constFirst(), u"login"_s);
        int logouts = 0;
        // Each logout must come right after the faulted check and be followed by a login and the
        // same check again; a request from another thread in between would break this adjacency.
        for (qsizetype i = 0; i < seen.size(); ++i) {
            if (seen[i] != u"logout"_s)
                continue;
            ++logouts;
            QVERIFY(i >= 1 && i + 2 < seen.size());
            QVERIFY(seen[i - 1].startsWith(u"check:"_s));
            QCOMPARE(seen[i + 1], u"login"_s);
            QCOMPARE(seen[i + 2], seen[i - 1]);
        }
        // The only logins are the first one and one after each logout.
        QCOMPARE(seen.count(u"login"_s), logouts + 1);
        // Requires that the expiry path really ran many times under contention.
        QVERIFY(logouts >= 10);
        QStringList checks;
        for (const QString &k : seen) {
            if (k.startsWith(u"check:"_s))
                checks << k.mid(6);
        }
        // Each retry adds one check request to the 400 made by the threads.
        QCOMPARE(checks.size(), kThreads * kPerThread + logouts);

        // The i-th reply was stored at the i-th tick of the clock: one file per second and PESEL.
        QSet<QString> expectedFiles;
        // Check reply i was stored at tick i / 3, so i = 4 lands at kCzas + 1 s; replies with the
        // same second and PESEL share a name, so the files are compared as a set.
        for (qsizetype i = 0; i < checks.size(); ++i)
            expectedFiles.insert(NazwaPotwierdzenia(kCzas.addSecs(i / kPerSecond), checks[i]));
        const QStringList stored = storedNames(m_home.path());
        QCOMPARE(QSet<QString>(stored.cbegin(), stored.cend()), expectedFiles);
    }

    void configurationWaitsForRunningCheck()
    {
        // Slow replies and a session that expires after one check: the second check is a fault,
        // a logout, a login and a retry, and the new configuration must not slip in between.
        auto serwis = started({u"--expire-after=1"_s, u"--fault-on=broker"_s, u"--latency-ms=300"_s});
        QCOMPARE(check(*serwis, kUbezp).DanePacjenta.res, dcrOK);
        TeWUS_SprawdzPeselData second;
        std::thread asker([&] { second = check(*serwis, kNieUbezp); });
        // Waits until the login, the first check and the second check have reached the double, so
        // the second check is in flight when the new configuration arrives.
        QTRY_VERIFY_WITH_TIMEOUT(kinds(*m_sim).size() >= 3, 5000);
        TKonfig nowa = m_konfig;
        nowa.Pass = u"zle"_s;
        // The call must wait for the running check; if it applied at once, the retry login would
        // use the wrong password and the second check would report a login error.
        serwis->ZastosujKonfiguracje(nowa);
        asker.join();
        QVERIFY(!second.LoginErr);
        QCOMPARE(second.DanePacjenta.res, dcrNieUbezpieczony);
        QCOMPARE(serwis->KopiaKonfiguracji().Pass, u"zle"_s);
        // The third check has no check request of its own: the log ends with a logout and a login
        // that the new wrong password gets refused.
        const TeWUS_SprawdzPeselData third = check(*serwis, kUbezp);
        QCOMPARE(third.LoginErrMsg, kBrakLoginu);
        QCOMPARE(kinds(*m_sim), (QStringList{u"login"_s, u"check:"_s + kUbezp, u"check:"_s + kNieUbezp, u"logout"_s,
                                             u"login"_s, u"check:"_s + kNieUbezp, u"logout"_s, u"login"_s}));
    }
};

PELMORA_TEST(TestCheckService)
#include "tst_checkservice.moc"
