// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QObject>
#include <QString>
#include <QStringList>

#include "web/websesje.h"

namespace httplib {
class Request;
class Response;
} // namespace httplib

namespace pelmora {

class TSerwisSprawdzania;

struct TWebOpcje
{
    static constexpr int kPortStartowy = 8888;

    int port = kPortStartowy; // 0 picks a free one
    std::string host = "0.0.0.0";
    // Both set: the server speaks only HTTPS with these PEM files and the cookie is Secure.
    QString plikCertyfikatu;
    QString plikKlucza;
    int watkow = 64; // request threads; each keep-alive connection holds one while it lasts
    std::size_t limitSesji = TSesjeWeb::kDomyslnyLimit;
    int czasOdczytuS = 10; // a client that sends nothing for this long is dropped (also for writes)

    // Defaults, with PELMORA_WEB_CERT and PELMORA_WEB_KEY from the environment.
    [[nodiscard]] static TWebOpcje zSrodowiska();
};

// Whether the web server may start: the configuration turns it on (srvAktywny) and, when it asks
// for the switch (srvWymParam), the command line holds -WEB (any case, a ":value" allowed).
[[nodiscard]] bool SerwerWWWMozeStartowac(bool srvAktywny, bool srvWymParam, const QStringList &argumenty);

// The web front end: a login page and a check page served on their own thread pool; every check
// goes through the program's one check service. Touches no widget: what must be shown to the user
// goes to the error callback (the desktop's error box, stderr when headless).
class TdmWEB final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TdmWEB)

public:
    using ErrorCallback = std::function<void(const QString &)>;

    // Creating it starts the server on opcje.port (8888 by default).
    explicit TdmWEB(TSerwisSprawdzania &serwis, QObject *parent = nullptr, TWebOpcje opcje = TWebOpcje::zSrodowiska(),
                    ErrorCallback onError = {});
    // Stops the server and waits for running requests (a running check ends first).
    ~TdmWEB() override;

    void setOnError(ErrorCallback onError);

    // Listens anew on port, then closes the old one. A port that cannot be bound is reported
    // once through the error callback and the server keeps the port it has; returns false then.
    bool UstawPort(int port);
    void Zatrzymaj();

    [[nodiscard]] int port() const; // 0 when not listening
    [[nodiscard]] bool https() const { return m_https; }
    [[nodiscard]] TSesjeWeb &sesje() { return m_sesje; }
    [[nodiscard]] TBlokadaLogowania &blokada() { return m_blokada; }

private:
    struct Serwer;

    std::unique_ptr<Serwer> uruchom(int port, QString *blad);
    void zglos(const QString &tekst);
    void przygotuj(Serwer &serwer);

    void stronaGlowna(const httplib::Request &req, httplib::Response &res);
    void zalogujFormularz(const httplib::Request &req, httplib::Response &res);
    void zalogujJson(const httplib::Request &req, httplib::Response &res);
    void sprawdzFormularz(const httplib::Request &req, httplib::Response &res);
    void sprawdzJson(const httplib::Request &req, httplib::Response &res);

    struct Logowanie;
    Logowanie zaloguj(const httplib::Request &req, const QString &haslo);
    struct Sprawdzenie;
    Sprawdzenie sprawdz(const QString &pesel);
    TSesjeWeb::Wynik sesja(const httplib::Request &req, httplib::Response &res);
    void ustawCiasteczko(httplib::Response &res, const std::string &id) const;

    TSerwisSprawdzania &m_serwis;
    TWebOpcje m_opcje;
    bool m_https = false;
    ErrorCallback m_onError;
    int m_zgloszonyPort = -1; // the last port whose failure was reported
    TSesjeWeb m_sesje;
    TBlokadaLogowania m_blokada;
    mutable std::mutex m_serwerMutex;
    std::unique_ptr<Serwer> m_serwer;
};

} // namespace pelmora
