// SPDX-License-Identifier: MIT
// Key schedule, stream-mode throughput and reading a typical configuration file.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "cipher/diamond.h"
#include "config/konfig.h"

namespace {

using namespace pelmora;

// Times only the key schedule: the same key is set again in every iteration, and passing the S-box
// data to DoNotOptimize keeps the compiler from dropping work whose result nothing else reads.
void BM_SetKey(benchmark::State &state)
{
    TDiamond cipher;
    for (auto _ : state) {
        cipher.SetKey("30918wbmfr");
        benchmark::DoNotOptimize(cipher.SBox().data());
    }
}
BENCHMARK(BM_SetKey)->Unit(benchmark::kMillisecond);

void BM_CFBEncrypt(benchmark::State &state)
{
    TDiamond cipher;
    cipher.SetKey("30918wbmfr");
    // The buffer length comes from the benchmark argument, 64 KiB or 1 MiB, and the key is set
    // once before the loop, so only encryption is timed.
    QByteArray data(state.range(0), 'x');
    for (auto _ : state) {
        cipher.CFBEncrypt(data.size(), data);
        benchmark::DoNotOptimize(data.data());
    }
    // Bytes per iteration times iterations gives the reported throughput; for the 1 MiB argument
    // that is 1048576 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CFBEncrypt)->Arg(64 * 1024)->Arg(1024 * 1024);

// A configuration as a clinic has it: every field set.
void BM_CzytajZPliku(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("pelmora.cfl"));
    TKonfig written;
    written.HasloCfg = QStringLiteral("hasło do nastaw");
    written.SW_Nazwa = QStringLiteral("Niepubliczny Zakład Opieki Zdrowotnej \"Zdrowie\" sp. z o.o.");
    written.Login = QStringLiteral("TREG1234");
    written.Pass = QStringLiteral("Tajne#Hasło2025");
    written.SW_ID = QStringLiteral("123456789");
    written.setOddzial(7);
    written.UploadDest = TKonfig::udFTP;
    written.ftp_Host = QStringLiteral("ftp.przychodnia.example.pl");
    written.ftp_User = QStringLiteral("potwierdzenia");
    written.ftp_Pass = QStringLiteral("ftp-haslo");
    written.ftp_SSL = true;
    written.http_Adres = QStringLiteral("https://przychodnia.example.pl/odbior.php");
    written.srv_Aktywny = true;
    written.srv_Port = 8080;
    written.srv_Haslo = QStringLiteral("rejestracja");
    written.MFA_Sekret = QStringLiteral("JBSWY3DPEHPK3PXP");
    // The file is written once, before the timed loop; each iteration reads it into a fresh
    // TKonfig, so nothing from an earlier read is carried over.
    written.ZapiszDoPliku(fileName);
    for (auto _ : state) {
        TKonfig konfig;
        benchmark::DoNotOptimize(konfig.CzytajZPliku(fileName));
    }
}
BENCHMARK(BM_CzytajZPliku)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
