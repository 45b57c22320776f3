// SPDX-License-Identifier: MIT
// Checks per second of Tqx_eWUS::Sprawdz in one logged-in session against ewus-sim, and of the same
// request posted by the curl command-line tool over one reused connection.
#include <chrono>
#include <cstdio>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include "ewus/ewusexchange.h"
#include "ewus/ewusrequests.h"
#include "ewus/qx_ewus.h"
#include "simprocess.h"

using namespace Qt::StringLiterals;
using namespace pelmora;

namespace {

constexpr int CurlBatch = 200; // requests per curl run; its start-up and handshake spread over them
const auto Pesel = u"79060804378"_s;

sim::SimProcess &simulator()
{
    // Function-local statics start the simulator once, on the first call from any benchmark; a
    // failed start is only reported on stderr, and the benchmarks still run.
    static sim::SimProcess sim;
    static const bool started = [] {
        const bool ok = sim.start({u"--account=jan:tajne:3:SWD:1"_s});
        if (!ok)
            std::fprintf(stderr, "ewus-sim: %s\n", qPrintable(sim.error()));
        return ok;
    }();
    (void)started;
    return sim;
}

std::unique_ptr<Tqx_eWUS> loggedInClient()
{
    // The simulator's address and CA file are put into the environment before the client is
    // created, and each call of loggedInClient does this again.
    qputenv("PELMORA_EWUS_URL", simulator().baseUrl().toUtf8());
    qputenv("PELMORA_EWUS_CA", simulator().caFile().toUtf8());
    auto client = std::make_unique<Tqx_eWUS>();
    // A failed login is only printed and the client is returned anyway, so callers see the failure
    // only through their own results.
    if (!client->Login(u"jan"_s, u"tajne"_s, u"1"_s, false, 3))
        std::fprintf(stderr, "login failed: %s\n", qPrintable(client->LoginErrMsg()));
    return client;
}

void BM_Sprawdz(benchmark::State &state)
{
    auto client = loggedInClient();
    QString raw;
    for (auto _ : state) {
        const TDanePacjenta dane = client->Sprawdz(Pesel, raw);
        // The first result other than dcrOK marks the run as failed and ends the loop.
        if (dane.res != dcrOK) {
            state.SkipWithError("unexpected check result");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CurlTool(benchmark::State &state)
{
    // A session of its own, so the request is the same valid check the client sends.
    auto client = loggedInClient();
    QString raw;
    (void)client->Sprawdz(Pesel, raw);
    const QString bodyPath = simulator().tempPath(u"check.xml"_s);
    const QString url = EwusUrl(simulator().baseUrl(), u"/ws-broker-server-ewus/services/ServiceBroker?wsdl"_s);
    // The empty "Expect:" header stops curl from sending Expect: 100-continue ahead of the body,
    // and --fail-with-body turns an HTTP error status into a nonzero exit code, which the loop
    // checks.
    QStringList arguments{u"-s"_s,
                          u"--fail-with-body"_s,
                          u"--cacert"_s,
                          simulator().caFile(),
                          u"-H"_s,
                          QString::fromLatin1("Content-Type: ") + QString::fromLatin1(EwusContentType),
                          u"-H"_s,
                          u"SOAPAction: \"\""_s,
                          u"-H"_s,
                          u"Expect:"_s,
                          u"--data-binary"_s,
                          u"@"_s + bodyPath};
    // The URL is listed CurlBatch times, so one curl process sends 200 requests in turn over its
    // connection.
    for (int i = 0; i < CurlBatch; ++i)
        arguments << url;

    // The check text with the session the client holds (read back from the request log).
    const QList<sim::LoggedRequest> logged = simulator().requests();
    QFile body(bodyPath);
    // The last request in the simulator's log is taken as the check just sent. With an empty log,
    // or a body file that cannot be written, the benchmark is skipped before curl runs.
    if (logged.isEmpty() || !body.open(QIODevice::WriteOnly) || body.write(logged.constLast().body) < 0) {
        state.SkipWithError("no check request to replay");
        return;
    }
    body.close();

    for (auto _ : state) {
        QProcess curl;
        curl.setStandardOutputFile(QProcess::nullDevice());
        // Manual timing covers only the curl process from start to exit; the 120000 ms wait bounds
        // a run that hangs.
        const auto start = std::chrono::steady_clock::now();
        curl.start(QStringLiteral(PELMORA_CURL_TOOL), arguments);
        if (!curl.waitForFinished(120000) || curl.exitCode() != 0) {
            state.SkipWithError("curl failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * CurlBatch);
}

} // namespace

BENCHMARK(BM_Sprawdz)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurlTool)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
