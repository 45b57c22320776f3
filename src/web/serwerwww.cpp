// SPDX-License-Identifier: MIT
#include "web/serwerwww.h"

#include <dlfcn.h>

#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "util/cmdparams.h"
#include "web/zgodnoscwww.h"

using namespace Qt::StringLiterals;

namespace pelmora {

TWebOpcje TWebOpcje::zSrodowiska()
{
    TWebOpcje o;
    o.plikCertyfikatu = qEnvironmentVariable("PELMORA_WEB_CERT");
    o.plikKlucza = qEnvironmentVariable("PELMORA_WEB_KEY");
    return o;
}

bool SerwerWWWMozeStartowac(bool srvAktywny, bool srvWymParam, const QStringList &argumenty)
{
    if (!srvAktywny)
        return false;
    if (!srvWymParam)
        return true;
    const Tpf_Param param(false, QLatin1Char('-'), QLatin1Char(':'), argumenty);
    return param.Attrs.Jest(QStringLiteral("WEB"));
}

TSerwerWWW::~TSerwerWWW() = default;

namespace {

std::mutex g_mutex; // guards the factory and the load
FabrykaSerwerWWW g_fabryka = nullptr;
UtworzWWWFn g_utworz = nullptr; // from the loaded module; it stays loaded for the process's life

QString dlBlad()
{
    const char *tekst = dlerror();
    return tekst ? QString::fromLocal8Bit(tekst) : QString();
}

// Loads the module once; later calls return the same entry. Empty with the reason on failure,
// tried again on the next call.
UtworzWWWFn zaladujModul(QString *blad)
{
    if (g_utworz)
        return g_utworz;
    const QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QFileInfo(u"/proc/self/exe"_s).canonicalPath();
    const QStringList sciezki = SciezkiModuluWWW(folder);
    QString plik;
    for (const QString &s : sciezki) {
        if (QFileInfo(s).isFile()) {
            plik = s;
            break;
        }
    }
    if (plik.isEmpty()) {
        *blad = u"Nie można uruchomić serwera WWW: brak modułu pelmora-web.so (szukano: %1)."_s.arg(sciezki.join(u", "_s));
        return nullptr;
    }
    (void)dlerror();
    // The module resolves the check service and the rest of the core against this program.
    void *modul = dlopen(QFile::encodeName(plik).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!modul) {
        *blad = u"Nie można uruchomić serwera WWW: nie można załadować modułu %1: %2"_s.arg(plik, dlBlad());
        return nullptr;
    }
    auto zgodnosc = reinterpret_cast<ZgodnoscWWWFn>(dlsym(modul, WejscieZgodnosciWWW));
    auto utworz = reinterpret_cast<UtworzWWWFn>(dlsym(modul, WejscieUtworzWWW));
    if (!zgodnosc || !utworz || QByteArray(zgodnosc()) != ZnacznikZgodnosciWWW()) {
        // Not unloaded: its initialisers have run, and unloading buys nothing here.
        *blad = u"Nie można uruchomić serwera WWW: moduł %1 pochodzi z innej wersji programu."_s.arg(plik);
        return nullptr;
    }
    g_utworz = utworz;
    return g_utworz;
}

} // namespace

QStringList SciezkiModuluWWW(const QString &folderProgramu)
{
    const QString plik = QString::fromLatin1(PlikModuluWWW);
    return {QDir(folderProgramu).filePath(plik), QDir::cleanPath(folderProgramu + u"/../lib/pelmora/"_s + plik)};
}

void UstawFabrykeSerwerWWW(FabrykaSerwerWWW fabryka)
{
    std::lock_guard lock(g_mutex);
    g_fabryka = fabryka;
}

std::unique_ptr<TSerwerWWW> UtworzSerwerWWW(TSerwisSprawdzania &serwis, TWebOpcje opcje, TSerwerWWW::ErrorCallback onError)
{
    FabrykaSerwerWWW fabryka = nullptr;
    UtworzWWWFn utworz = nullptr;
    QString blad;
    {
        std::lock_guard lock(g_mutex);
        fabryka = g_fabryka;
        if (!fabryka)
            utworz = zaladujModul(&blad);
    }
    if (fabryka)
        return fabryka(serwis, std::move(opcje), std::move(onError));
    if (!utworz) {
        if (onError)
            onError(blad);
        return nullptr;
    }
    return std::unique_ptr<TSerwerWWW>(utworz(&serwis, &opcje, &onError));
}

} // namespace pelmora
