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

#include "web/serwerwww.h"
#include "web/websesje.h"

namespace httplib {
class Request;
class Response;
} // namespace httplib

namespace pelmora {

class TSerwisSprawdzania;

class TdmWEB final : public QObject, public TSerwerWWW
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TdmWEB)

public:
    // Creating it starts the server on opcje.port (8888 by default).
    explicit TdmWEB(TSerwisSprawdzania &serwis, QObject *parent = nullptr, TWebOpcje opcje = TWebOpcje::zSrodowiska(),
                    ErrorCallback onError = {});
    // Stops the server and waits for running requests (a running check ends first).
    ~TdmWEB() override;

    void setOnError(ErrorCallback onError);

    // Listens anew on port, then closes the old one. A port that cannot be bound is reported
    // once through the error callback and the server keeps the port it has; returns false then.
    bool UstawPort(int port) override;
    void Zatrzymaj() override;

    [[nodiscard]] int port() const override; // 0 when not listening
    [[nodiscard]] bool https() const override { return m_https; }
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

// The server made directly: what the module hands out, and what programs that link the server
// in register with UstawFabrykeSerwerWWW.
[[nodiscard]] std::unique_ptr<TSerwerWWW> UtworzTdmWEB(TSerwisSprawdzania &serwis, TWebOpcje opcje,
                                                       TSerwerWWW::ErrorCallback onError);

} // namespace pelmora
