// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <QStringList>

namespace pelmora {

class TSerwisSprawdzania;

// The web server as the program sees it. The server itself (HTTP, TLS, sessions, pages) lives in
// a module loaded on first use, so the HTTP and TLS libraries are not loaded and relocated at
// every start of the desktop program, which most desks run without the web page.

struct TWebOpcje
{
    static constexpr int kPortStartowy = 8888;
    static constexpr std::size_t kDomyslnyLimitSesji = 1000;

    int port = kPortStartowy; // 0 picks a free one
    std::string host = "0.0.0.0";
    QString plikCertyfikatu;
    QString plikKlucza;
    int watkow = 64; // request threads; each keep-alive connection holds one while it lasts
    std::size_t limitSesji = kDomyslnyLimitSesji;
    int czasOdczytuS = 10; // a client that sends nothing for this long is dropped (also for writes)

    [[nodiscard]] static TWebOpcje zSrodowiska();
};

[[nodiscard]] bool SerwerWWWMozeStartowac(bool srvAktywny, bool srvWymParam, const QStringList &argumenty);

class TSerwerWWW
{
public:
    using ErrorCallback = std::function<void(const QString &)>;

    TSerwerWWW() = default;
    TSerwerWWW(const TSerwerWWW &) = delete;
    TSerwerWWW &operator=(const TSerwerWWW &) = delete;
    // Stops listening and waits for the running requests.
    virtual ~TSerwerWWW();

    // Listens on the port (0: a free one) instead of the current one; false, with the error
    // reported once per port, when it cannot be bound.
    virtual bool UstawPort(int port) = 0;
    virtual void Zatrzymaj() = 0;
    [[nodiscard]] virtual int port() const = 0; // 0 when not listening
    [[nodiscard]] virtual bool https() const = 0;
};

// Makes the server for the check service: listening at once when the port can be bound, errors
// through onError (from any thread). Null, with the reason through onError, when the server's
// module cannot be loaded.
[[nodiscard]] std::unique_ptr<TSerwerWWW> UtworzSerwerWWW(TSerwisSprawdzania &serwis, TWebOpcje opcje,
                                                          TSerwerWWW::ErrorCallback onError);

// A program that links the server in (the tests) makes it directly instead of loading the module.
using FabrykaSerwerWWW = std::unique_ptr<TSerwerWWW> (*)(TSerwisSprawdzania &, TWebOpcje, TSerwerWWW::ErrorCallback);
void UstawFabrykeSerwerWWW(FabrykaSerwerWWW fabryka);

// The module's file name, and where it is looked for: beside the program (the build tree and a
// program folder), then in ../lib/pelmora of the program's folder (the package).
inline constexpr const char *PlikModuluWWW = "pelmora-web.so";
[[nodiscard]] QStringList SciezkiModuluWWW(const QString &folderProgramu);

} // namespace pelmora
