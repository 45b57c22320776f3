// SPDX-License-Identifier: MIT
// Load on the web front end: N sessions over HTTP keep-alive, each logging in and checking M
// PESEL numbers against ewus-sim, with no service latency and with 20 ms; beside it, in the same
// run and against the same double, `pelmora-tool check --file` of as many numbers (the queue's own
// throughput). Reports checks/s, median and 99th-percentile latency, errors and stored
// confirmations (one per check).
//   web_load [--sessions N] [--checks M] [--latency-ms L]...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "entitlement/checkservice.h"
#include "ewus/ewusexchange.h"
#include "ewus/qx_ewus.h"
#include "simprocess.h"
#include "web/dmweb.h"

using namespace pelmora;
using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

// The web login password; konfig() stores it as srv_Haslo, and each session posts it to
// /api/zaloguj.
const QString kHaslo = u"bench-haslo"_s;

// Distinct valid PESEL numbers (right check digit), so no two confirmations share a file name.
QStringList pesele(int ile, int rok)
{
    static const int wagi[] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
    QStringList out;
    for (int i = 0; out.size() < ile; ++i) {
        // The digits are year, month, day and a four-digit serial. Month and day cycle, so the
        // values stay distinct while i is below 336000. For i = 0 and rok 1971, the ten digits are
        // 7101010001 and the weighted sum is 25, so the check digit is (10 - 5) % 10 = 5, giving
        // 71010100015.
        const QString s = u"%1%2%3%4"_s.arg(rok % 100, 2, 10, QChar(u'0'))
                              .arg(1 + (i / 28 / 1000) % 12, 2, 10, QChar(u'0'))
                              .arg(1 + (i / 1000) % 28, 2, 10, QChar(u'0'))
                              .arg(i % 1000 * 10 + 1, 4, 10, QChar(u'0'));
        int suma = 0;
        for (int k = 0; k < 10; ++k)
            suma += s.at(k).digitValue() * wagi[k];
        out << s + QString::number((10 - suma % 10) % 10);
    }
    return out;
}

int pliki(const QString &home)
{
    return static_cast<int>(QDir(home + u"/eWUS_Potwierdzenia"_s).entryList(QDir::Files).size());
}

struct Wynik
{
    double naSekunde = 0;
    double medianaMs = 0;
    double p99Ms = 0;
    int bledy = 0;
    int potwierdzenia = 0;
    int sprawdzen = 0;
};

TKonfig konfig()
{
    TKonfig k;
    k.Login = u"TEST1"_s;
    k.Pass = u"haslo"_s;
    k.SW_ID = u"123456789"_s;
    k.setOddzial(1);
    k.srv_Aktywny = true;
    k.srv_Haslo = kHaslo;
    return k;
}

Wynik web(sim::SimProcess &sim, int sesji, int sprawdzen)
{
    QTemporaryDir home;
    // The service stores confirmations under a fresh temporary home, so pliki() afterwards counts
    // only this run's files; its client reaches the simulator using the simulator's own CA file.
    TSerwisSprawdzania serwis(konfig(), std::make_unique<Tqx_eWUS>(MakeHttpsPoster(sim.caFile()), sim.baseUrl()),
                              home.path());
    TWebOpcje opcje;
    opcje.host = "127.0.0.1";
    opcje.port = 0;
    opcje.watkow = sesji + 8;
    TdmWEB dm(serwis, nullptr, opcje, [](const QString &t) { std::fprintf(stderr, "%s\n", qPrintable(t)); });
    // The port the server actually uses is read back after construction, because opcje.port was
    // left at 0.
    const int port = dm.port();
    // Each session checks its own slice of the list, indices s * sprawdzen up to s * sprawdzen +
    // sprawdzen - 1, so no two requests check the same number.
    const QStringList lista = pesele(sesji * sprawdzen, 1971);

    std::mutex mutex;
    std::vector<double> czasy;
    int bledy = 0;
    // The clock starts before the threads are created, so the rate also includes connecting and
    // logging in.
    const auto start = Clock::now();
    std::vector<std::thread> watki;
    for (int s = 0; s < sesji; ++s) {
        watki.emplace_back([&, s] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            c.set_read_timeout(120, 0);
            const std::string origin = "http://127.0.0.1:" + std::to_string(port);
            std::string sid;
            int mojeBledy = 0;
            std::vector<double> moje;
            // Every request carries the server's own origin and the session id captured so far,
            // which stays empty until a response has set it.
            const auto naglowki = [&] {
                return httplib::Headers{{"Origin", origin}, {"Cookie", "PELMORA_SID=" + sid}};
            };
            const auto zapamietaj = [&](const httplib::Result &r) {
                if (r && r->has_header("Set-Cookie"))
                    sid = r->get_header_value("Set-Cookie").substr(12, 32);
            };
            zapamietaj(c.Get("/"));
            const auto z = c.Post("/api/zaloguj", naglowki(), R"({"haslo":")" + kHaslo.toStdString() + R"("})",
                                  "application/json");
            zapamietaj(z);
            // A failed login counts as one error, but the session still sends all its checks.
            if (!z || z->body.find("\"ok\":true") == std::string::npos)
                ++mojeBledy;
            for (int i = 0; i < sprawdzen; ++i) {
                const std::string body = R"({"pesel":")" + lista.at(s * sprawdzen + i).toStdString() + R"("})";
                const auto t0 = Clock::now();
                const auto r = c.Post("/api/sprawdz", naglowki(), body, "application/json");
                moje.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                // Anything other than a 200 answer whose body contains a "wynik" key counts as an
                // error; its latency is still recorded above.
                if (!r || r->status != 200 || r->body.find("\"wynik\"") == std::string::npos)
                    ++mojeBledy;
            }
            // Each thread merges its results under the lock once, after its last request, so
            // locking never falls inside a timed request.
            std::lock_guard lock(mutex);
            bledy += mojeBledy;
            czasy.insert(czasy.end(), moje.begin(), moje.end());
        });
    }
    for (auto &w : watki)
        w.join();
    const double sekundy = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(czasy.begin(), czasy.end());
    Wynik w;
    w.sprawdzen = static_cast<int>(czasy.size());
    w.naSekunde = w.sprawdzen / sekundy;
    // Both figures come from the sorted latencies: the median at index n / 2 and p99 at min(n - 1,
    // n * 99 / 100). For 1000 checks these are indices 500 and 990.
    w.medianaMs = czasy.empty() ? 0 : czasy[czasy.size() / 2];
    w.p99Ms = czasy.empty() ? 0 : czasy[std::min(czasy.size() - 1, czasy.size() * 99 / 100)];
    w.bledy = bledy;
    w.potwierdzenia = pliki(home.path());
    return w;
}

Wynik narzedzie(sim::SimProcess &sim, int ile)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"PELMORA_HOME"_s, home.path());
    env.insert(u"PELMORA_EWUS_URL"_s, sim.baseUrl());
    env.insert(u"PELMORA_EWUS_CA"_s, sim.caFile());
    // Runs the tool with the temporary home and the simulator settings in its environment, waiting
    // at most 600000 ms; a nonzero exit code is printed with the tool's stderr, and its stdout is
    // returned either way.
    const auto uruchom = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PELMORA_TOOL), args);
        p.waitForFinished(600000);
        if (p.exitCode() != 0)
            std::fprintf(stderr, "pelmora-tool %s: %s\n", qPrintable(args.join(u' ')),
                         p.readAllStandardError().constData());
        return p.readAllStandardOutput();
    };
    (void)uruchom({u"config"_s, u"set"_s, u"Login=TEST1"_s, u"Pass=haslo"_s, u"SW_ID=123456789"_s, u"Oddzial=1"_s});
    QFile lista(home.filePath(u"lista.csv"_s));
    (void)lista.open(QIODevice::WriteOnly);
    lista.write(pesele(ile, 1972).join(u'\n').toUtf8());
    lista.close();
    const auto start = Clock::now();
    const QByteArray out = uruchom({u"check"_s, u"--file"_s, lista.fileName()});
    const double sekundy = std::chrono::duration<double>(Clock::now() - start).count();
    Wynik w;
    w.sprawdzen = static_cast<int>(out.count('\n'));
    // The rate divides the requested count, not the lines printed, by the wall time of the check
    // run alone.
    w.naSekunde = ile / sekundy;
    // Lines without a "\tdcr" result are errors, and so are those with "\tdcrBlad". For 1000
    // numbers giving 998 result lines, 3 of them dcrBlad, that is 2 + 3 = 5.
    w.bledy = ile - static_cast<int>(out.count("\tdcr")) + static_cast<int>(out.count("\tdcrBlad"));
    w.potwierdzenia = pliki(home.path());
    return w;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int sesji = 50;
    int sprawdzen = 20;
    QList<int> opoznienia;
    const QStringList args = app.arguments();
    // Arguments are read in pairs from the second one on; an unknown name skips its value, a lone
    // trailing argument is ignored, and --latency-ms may repeat to add runs.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == u"--sessions")
            sesji = args[i + 1].toInt();
        else if (args[i] == u"--checks")
            sprawdzen = args[i + 1].toInt();
        else if (args[i] == u"--latency-ms")
            opoznienia << args[i + 1].toInt();
    }
    if (opoznienia.isEmpty())
        opoznienia = {0, 20};
    int rc = 0;
    std::printf("%-28s %10s %10s %10s %7s %14s\n", "run", "checks/s", "median ms", "p99 ms", "errors", "confirmations");
    for (const int opoznienie : opoznienia) {
        // Each latency gets a fresh simulator with the account that konfig() and the tool's config
        // step both use; the web run and the tool run then both go against it.
        sim::SimProcess sim;
        if (!sim.start({u"--account=TEST1:haslo:1:SWD:123456789"_s, u"--latency-ms=%1"_s.arg(opoznienie)})) {
            std::fprintf(stderr, "ewus-sim: %s\n", qPrintable(sim.error()));
            return 1;
        }
        const Wynik w = web(sim, sesji, sprawdzen);
        const Wynik t = narzedzie(sim, sesji * sprawdzen);
        std::printf("%-28s %10.1f %10.2f %10.2f %7d %9d/%d\n",
                    qPrintable(u"web %1x%2, %3 ms"_s.arg(sesji).arg(sprawdzen).arg(opoznienie)), w.naSekunde,
                    w.medianaMs, w.p99Ms, w.bledy, w.potwierdzenia, w.sprawdzen);
        std::printf("%-28s %10.1f %10s %10s %7d %9d/%d\n", qPrintable(u"pelmora-tool check, %1 ms"_s.arg(opoznienie)),
                    t.naSekunde, "-", "-", t.bledy, t.potwierdzenia, sesji * sprawdzen);
        std::printf("%-28s %9.0f %%\n", "web / tool", 100.0 * w.naSekunde / t.naSekunde);
        std::fflush(stdout);
        // The exit code becomes 1 if any web run had errors or either side stored a number of
        // confirmations different from its checks; tool errors alone do not change it.
        if (w.bledy != 0 || w.potwierdzenia != w.sprawdzen || t.potwierdzenia != sesji * sprawdzen)
            rc = 1;
    }
    return rc;
}
