// SPDX-License-Identifier: MIT
#include "web/dmweb.h"

#include <chrono>
#include <thread>

#include <httplib.h>
#include <openssl/crypto.h>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "entitlement/checkservice.h"
#include "entitlement/pesel.h"
#include "web/webstrony.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// idZCiasteczka accepts this cookie's value only when it is exactly 32 lowercase hex characters.
constexpr const char *kCiasteczko = "PELMORA_SID";
// kMaxTresc caps request bodies through set_payload_max_length; kMaxNaglowki caps the summed
// header size checked in the pre-routing handler.
constexpr std::size_t kMaxTresc = 64 * 1024;
constexpr std::size_t kMaxNaglowki = 16 * 1024;
const QString kZleHaslo = u"Nieprawidłowe hasło!"_s;
const QString kKoniecPracy = u"Program kończy pracę; sprawdzenie nie zostało wykonane."_s;

// A response that already carries X-Frame-Options is left alone, so a second call adds no
// duplicate headers; for example, the error handler runs after html() has already set them.
void naglowki(httplib::Response &res)
{
    if (res.has_header("X-Frame-Options"))
        return;
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    // "no-referrer" would make the browser send "Origin: null" with our own form posts.
    res.set_header("Referrer-Policy", "same-origin");
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                   "form-action 'self'; frame-ancestors 'none'; base-uri 'none'");
}

void html(httplib::Response &res, const QByteArray &tresc, int status = 200)
{
    naglowki(res);
    res.status = status;
    res.set_content(tresc.toStdString(), "text/html; charset=UTF-8");
}

void json(httplib::Response &res, const QJsonObject &obj, int status = 200)
{
    naglowki(res);
    res.status = status;
    res.set_content(QJsonDocument(obj).toJson(QJsonDocument::Compact).toStdString(), "application/json; charset=UTF-8");
}

QString tekst(const std::string &s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Walks the ';'-separated pairs of the Cookie header and skips leading spaces. The first
// PELMORA_SID pair decides the result: "a=1; PELMORA_SID=ABC" yields an empty id because of the
// uppercase letters. A missing cookie also yields an empty id.
std::string idZCiasteczka(const httplib::Request &req)
{
    const std::string naglowek = req.get_header_value("Cookie");
    const std::string szukane = std::string(kCiasteczko) + "=";
    std::size_t pos = 0;
    while (pos < naglowek.size()) {
        std::size_t koniec = naglowek.find(';', pos);
        if (koniec == std::string::npos)
            koniec = naglowek.size();
        std::size_t p = pos;
        while (p < koniec && naglowek[p] == ' ')
            ++p;
        if (naglowek.compare(p, szukane.size(), szukane) == 0) {
            std::string id = naglowek.substr(p + szukane.size(), koniec - p - szukane.size());
            const bool hex = id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
            return hex ? id : std::string();
        }
        // When the last pair ends at the string's end, pos becomes size + 1 and the loop stops.
        pos = koniec + 1;
    }
    return {};
}

// Hashing both sides gives CRYPTO_memcmp two buffers of the same length whatever the password
// lengths are. The final a == b is only evaluated once the digests already match.
bool rowneHasla(const QString &a, const QString &b)
{
    // Digests of equal length, compared without an early exit.
    const QByteArray ha = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    return CRYPTO_memcmp(ha.constData(), hb.constData(), static_cast<std::size_t>(ha.size())) == 0 && a == b;
}

// The one string member of a JSON object body; false when the body is not such an object.
bool poleJson(const httplib::Request &req, const QString &nazwa, QString *wartosc)
{
    QJsonParseError blad{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &blad);
    // Invalid JSON or a non-object body such as an array gives false, and the callers answer 400.
    if (blad.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonValue v = doc.object().value(nazwa);
    // A missing member or one of another type, such as a number, also gives false; *wartosc is not
    // changed.
    if (!v.isString())
        return false;
    *wartosc = v.toString();
    return true;
}

// CRLF pairs are handled before lone CRs. Reversing that order would turn each "\r\n" into two
// line breaks.
QString alertTekst(const QString &s)
{
    QString out = s;
    out.replace(u"\r\n"_s, u"\n"_s);
    out.replace(u'\r', u'\n');
    return out;
}

} // namespace

// Destroying a Serwer stops the server and joins its thread, so dropping the pointer blocks until
// the accept loop and its running requests end.
struct TdmWEB::Serwer
{
    std::unique_ptr<httplib::Server> srv;
    std::thread watek;
    int port = 0;

    // Stop must come before join, because listen_after_bind only returns after stop().
    void zatrzymaj()
    {
        if (srv)
            srv->stop();
        if (watek.joinable())
            watek.join(); // the pool ends after its running requests
    }
    ~Serwer() { zatrzymaj(); }
};

struct TdmWEB::Logowanie
{
    bool ok = false;
    QString alert;
};

// wykonane is set only when the service answered and reported no login error. linie holds the
// desktop form of the message, split at each '\r'.
struct TdmWEB::Sprawdzenie
{
    QString info;
    bool peselOK = false;
    bool wykonane = false;
    QString alert;
    TKomunikatWyniku web;
    QStringList linie;
};

// The options' default session limit must match TSesjeWeb's own default; the compiler checks this.
static_assert(TWebOpcje::kDomyslnyLimitSesji == TSesjeWeb::kDomyslnyLimit);

std::unique_ptr<TSerwerWWW> UtworzTdmWEB(TSerwisSprawdzania &serwis, TWebOpcje opcje, TSerwerWWW::ErrorCallback onError)
{
    return std::make_unique<TdmWEB>(serwis, nullptr, std::move(opcje), std::move(onError));
}

TdmWEB::TdmWEB(TSerwisSprawdzania &serwis, QObject *parent, TWebOpcje opcje, ErrorCallback onError)
    : QObject(parent), m_serwis(serwis), m_opcje(std::move(opcje)), m_onError(std::move(onError)),
      m_sesje(m_opcje.limitSesji)
{
    // HTTPS is chosen when either file is named; uruchom then fails unless both paths are existing
    // files.
    m_https = !m_opcje.plikCertyfikatu.isEmpty() || !m_opcje.plikKlucza.isEmpty();
    QString blad;
    auto serwer = uruchom(m_opcje.port, &blad);
    // Recording the port keeps a later UstawPort to that same port from reporting again. m_serwer
    // stays null, so port() returns 0.
    if (!serwer) {
        m_zgloszonyPort = m_opcje.port;
        zglos(blad);
        return;
    }
    std::lock_guard lock(m_serwerMutex);
    m_serwer = std::move(serwer);
}

TdmWEB::~TdmWEB()
{
    Zatrzymaj();
}

void TdmWEB::setOnError(ErrorCallback onError)
{
    m_onError = std::move(onError);
}

void TdmWEB::zglos(const QString &tekst)
{
    if (m_onError)
        m_onError(tekst);
}

// The server is moved out under the lock and destroyed outside it, so port() and UstawPort are not
// blocked while the join waits. A second call finds nothing and returns at once.
void TdmWEB::Zatrzymaj()
{
    std::unique_ptr<Serwer> serwer;
    {
        std::lock_guard lock(m_serwerMutex);
        serwer = std::move(m_serwer);
    }
    serwer.reset();
}

int TdmWEB::port() const
{
    std::lock_guard lock(m_serwerMutex);
    return m_serwer ? m_serwer->port : 0;
}

bool TdmWEB::UstawPort(int port)
{
    {
        std::lock_guard lock(m_serwerMutex);
        // A call is a no-op only when a server already runs on the same non-zero port; port 0
        // always binds a new port chosen by the system.
        if (m_serwer && port != 0 && m_serwer->port == port)
            return true;
    }
    QString blad;
    auto nowy = uruchom(port, &blad);
    if (!nowy) {
        // Only a change of failing port is reported: two failures on 80 report once, while 80
        // followed by 81 reports both.
        if (m_zgloszonyPort != port) {
            m_zgloszonyPort = port;
            zglos(blad);
        }
        return false;
    }
    std::unique_ptr<Serwer> stary;
    {
        std::lock_guard lock(m_serwerMutex);
        stary = std::exchange(m_serwer, std::move(nowy));
    }
    stary.reset(); // the old port closes once the new one listens
    return true;
}

// Builds a plain or TLS server according to m_https, configures it, binds it and starts its loop
// thread. On failure it returns null and writes the reason to *blad.
std::unique_ptr<TdmWEB::Serwer> TdmWEB::uruchom(int port, QString *blad)
{
    auto serwer = std::make_unique<Serwer>();
    if (m_https) {
        for (const QString &plik : {m_opcje.plikCertyfikatu, m_opcje.plikKlucza}) {
            if (!QFileInfo(plik).isFile()) {
                *blad = u"Serwer WWW: nie można odczytać pliku \"%1\"."_s.arg(plik);
                return nullptr;
            }
        }
        auto ssl = std::make_unique<httplib::SSLServer>(m_opcje.plikCertyfikatu.toLocal8Bit().constData(),
                                                        m_opcje.plikKlucza.toLocal8Bit().constData());
        if (!ssl->is_valid()) {
            *blad = u"Serwer WWW: nieprawidłowy certyfikat lub klucz HTTPS."_s;
            return nullptr;
        }
        serwer->srv = std::move(ssl);
    } else {
        serwer->srv = std::make_unique<httplib::Server>();
    }
    przygotuj(*serwer);
    int wynik = 0;
    if (port == 0) {
        // bind_to_any_port returns the chosen port or -1; bind_to_port only returns success, so it
        // is mapped to port or -1 here.
        wynik = serwer->srv->bind_to_any_port(m_opcje.host);
    } else {
        wynik = serwer->srv->bind_to_port(m_opcje.host, port) ? port : -1;
    }
    if (wynik <= 0) {
        *blad = u"Serwer WWW nie może nasłuchiwać na porcie %1."_s.arg(port);
        return nullptr;
    }
    serwer->port = wynik;
    httplib::Server *srv = serwer->srv.get();
    // srv stays valid in the thread because the Serwer that owns it stops and joins before srv is
    // destroyed.
    serwer->watek = std::thread([srv] { (void)srv->listen_after_bind(); });
    // A stop before the loop runs would be missed and the join would never return.
    for (int i = 0; i < 5000 && !srv->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The server is returned even if is_running() has not become true within the roughly 5000
    // one-millisecond waits.
    return serwer;
}

void TdmWEB::przygotuj(Serwer &serwer)
{
    httplib::Server &srv = *serwer.srv;
    // A thread count of zero or below becomes one worker.
    const std::size_t watkow = static_cast<std::size_t>(std::max(m_opcje.watkow, 1));
    srv.new_task_queue = [watkow] { return new httplib::ThreadPool(watkow); };
    srv.set_payload_max_length(kMaxTresc);
    // Read and write both time out after czasOdczytuS seconds; an idle keep-alive connection
    // closes after 5 s or 1000 requests.
    srv.set_read_timeout(m_opcje.czasOdczytuS, 0);
    srv.set_write_timeout(m_opcje.czasOdczytuS, 0);
    srv.set_keep_alive_timeout(5);
    srv.set_keep_alive_max_count(1000);
    srv.set_tcp_nodelay(true);
    // No SO_REUSEPORT: another program must not share our port.
    srv.set_socket_options([](socket_t sock) {
        int tak = 1;
        (void)::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &tak, sizeof tak);
    });

    // Each header counts as name plus value plus 4 bytes for the separator and line end. Once the
    // total passes 16 KiB, the request is answered with 431 before any route runs.
    srv.set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        std::size_t rozmiar = 0;
        for (const auto &[k, v] : req.headers)
            rozmiar += k.size() + v.size() + 4;
        if (rozmiar > kMaxNaglowki) {
            html(res, "<!DOCTYPE html><p>Nagłówki żądania są za duże.</p>"_ba, 431);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method == "POST") {
            // Only our own pages may post: the browser names the page's origin.
            const std::string wlasne = (m_https ? "https://" : "http://") + req.get_header_value("Host");
            if (!req.has_header("Origin") || req.get_header_value("Origin") != wlasne) {
                html(res, "<!DOCTYPE html><p>Żądanie z obcej strony odrzucone.</p>"_ba, 403);
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // The body is filled only when it is empty, so pages that handlers set with their own status
    // are kept. An unknown path gets "Błąd 404.".
    srv.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        naglowki(res);
        if (res.body.empty())
            res.set_content("<!DOCTYPE html><p>Błąd " + std::to_string(res.status) + ".</p>",
                            "text/html; charset=UTF-8");
    });
    // Any exception thrown in a handler becomes a 500 page; the exception itself is dropped.
    srv.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        html(res, "<!DOCTYPE html><p>Błąd serwera.</p>"_ba, 500);
    });

    srv.Get("/", [this](const httplib::Request &req, httplib::Response &res) { stronaGlowna(req, res); });
    srv.Get("/app.js", [](const httplib::Request &, httplib::Response &res) {
        naglowki(res);
        res.set_content(SkryptStron().toStdString(), "text/javascript; charset=UTF-8");
    });
    srv.Get("/app.css", [](const httplib::Request &, httplib::Response &res) {
        naglowki(res);
        res.set_content(StylStron().toStdString(), "text/css; charset=UTF-8");
    });
    srv.Post("/zaloguj", [this](const httplib::Request &req, httplib::Response &res) { zalogujFormularz(req, res); });
    srv.Post("/sprawdz", [this](const httplib::Request &req, httplib::Response &res) { sprawdzFormularz(req, res); });
    srv.Post("/api/zaloguj", [this](const httplib::Request &req, httplib::Response &res) { zalogujJson(req, res); });
    srv.Post("/api/sprawdz", [this](const httplib::Request &req, httplib::Response &res) { sprawdzJson(req, res); });
}

// HttpOnly and SameSite=Strict are always set. Secure is added only under HTTPS, because a Secure
// cookie is not sent back over plain HTTP.
void TdmWEB::ustawCiasteczko(httplib::Response &res, const std::string &id) const
{
    std::string c = std::string(kCiasteczko) + "=" + id + "; Path=/; HttpOnly; SameSite=Strict";
    if (m_https)
        c += "; Secure";
    res.set_header("Set-Cookie", c);
}

TSesjeWeb::Wynik TdmWEB::sesja(const httplib::Request &req, httplib::Response &res)
{
    // An absent or malformed cookie becomes an empty id; when Znajdz reports a new session, its id
    // is sent as the cookie on this response.
    TSesjeWeb::Wynik s = m_sesje.Znajdz(idZCiasteczka(req));
    if (s.nowa)
        ustawCiasteczko(res, s.id);
    // Without a web password every session is past the login page.
    if (!s.zalogowana && m_serwis.KopiaKonfiguracji().srv_Haslo.isEmpty())
        s.zalogowana = true;
    return s;
}

void TdmWEB::stronaGlowna(const httplib::Request &req, httplib::Response &res)
{
    const TSesjeWeb::Wynik s = sesja(req, res);
    const TKonfig k = m_serwis.KopiaKonfiguracji();
    if (s.zalogowana) {
        TIWMainForm strona;
        strona.SW_Nazwa = k.SW_Nazwa;
        html(res, strona.Html());
    } else {
        html(res, TIWInitForm{k.SW_Nazwa, {}}.Html());
    }
}

// A blocked address gets the wrong-password message without any comparison. Only failed
// comparisons are passed to m_blokada.
TdmWEB::Logowanie TdmWEB::zaloguj(const httplib::Request &req, const QString &haslo)
{
    if (m_blokada.Zablokowany(req.remote_addr))
        return {false, kZleHaslo};
    if (!rowneHasla(haslo, m_serwis.KopiaKonfiguracji().srv_Haslo)) {
        m_blokada.Blad(req.remote_addr);
        return {false, kZleHaslo};
    }
    return {true, {}};
}

// A session that is already logged in skips the password check. Success answers with a 303 to "/",
// so reloading the page does not post the form again.
void TdmWEB::zalogujFormularz(const httplib::Request &req, httplib::Response &res)
{
    const TSesjeWeb::Wynik s = sesja(req, res);
    if (!s.zalogowana) {
        const Logowanie l = zaloguj(req, tekst(req.get_param_value("haslo")));
        if (!l.ok) {
            html(res, TIWInitForm{m_serwis.KopiaKonfiguracji().SW_Nazwa, l.alert}.Html());
            return;
        }
        // m_sesje.Zaloguj returns the id that becomes the session cookie from now on.
        ustawCiasteczko(res, m_sesje.Zaloguj(s.id));
    }
    naglowki(res);
    res.set_redirect("/", 303);
}

void TdmWEB::zalogujJson(const httplib::Request &req, httplib::Response &res)
{
    QString haslo;
    // The body is checked before sesja(), so a malformed request creates no session and sets no
    // cookie.
    if (!poleJson(req, u"haslo"_s, &haslo)) {
        json(res, {{u"blad"_s, u"Nieprawidłowe żądanie."_s}}, 400);
        return;
    }
    const TSesjeWeb::Wynik s = sesja(req, res);
    if (!s.zalogowana) {
        const Logowanie l = zaloguj(req, haslo);
        // A wrong password still answers 200, with ok false and the alert text.
        if (!l.ok) {
            json(res, {{u"ok"_s, false}, {u"alert"_s, l.alert}});
            return;
        }
        ustawCiasteczko(res, m_sesje.Zaloguj(s.id));
    }
    json(res, {{u"ok"_s, true}});
}

TdmWEB::Sprawdzenie TdmWEB::sprawdz(const QString &pesel)
{
    Sprawdzenie w;
    // An invalid PESEL returns with only info and peselOK set, and the service is never called.
    Pesel_PodajInfo(pesel, w.info, w.peselOK);
    if (!w.peselOK)
        return w;
    TeWUS_SprawdzPeselData d;
    d.Czysc();
    d.Pesel = pesel;
    if (!m_serwis.eWUS_SprawdzPesel(&d)) {
        w.alert = kKoniecPracy;
        return w;
    }
    // The message is built twice from the same answer. The Web form supplies the HTML and the
    // colour class; the Pulpit form supplies the lines sent as JSON.
    w.web = ZbudujKomunikat(pesel, d, TLamanieLinii::Web);
    if (w.web.LoginErr) {
        w.alert = alertTekst(w.web.LoginErrMsg);
        return w;
    }
    w.wykonane = true;
    // Splitting at '\r' turns "a\rb" into ["a", "b"].
    w.linie = ZbudujKomunikat(pesel, d, TLamanieLinii::Pulpit).Tekst.split(u'\r');
    // Shown with the result: the answer is there, but its confirmation is kept nowhere.
    w.alert = KomunikatNiezapisanegoPotwierdzenia(d);
    return w;
}

void TdmWEB::sprawdzFormularz(const httplib::Request &req, httplib::Response &res)
{
    const TSesjeWeb::Wynik s = sesja(req, res);
    const TKonfig k = m_serwis.KopiaKonfiguracji();
    if (!s.zalogowana) {
        // A session that is not logged in gets the login page with status 403 and no check runs.
        html(res, TIWInitForm{k.SW_Nazwa, {}}.Html(), 403);
        return;
    }
    const QString pesel = tekst(req.get_param_value("pesel"));
    const Sprawdzenie w = sprawdz(pesel);
    TIWMainForm strona;
    strona.SW_Nazwa = k.SW_Nazwa;
    strona.Pesel = pesel;
    strona.PeselInfo = w.info;
    strona.PeselOK = w.peselOK;
    // The result stays empty unless the check completed; info, PESEL and alert are shown either
    // way.
    strona.WynikHtml.clear();
    strona.Alert = w.alert;
    if (w.wykonane) {
        strona.WynikHtml = w.web.Tekst;
        strona.WynikKlasa = KlasaTla(w.web.KolorTla);
    }
    html(res, strona.Html());
}

void TdmWEB::sprawdzJson(const httplib::Request &req, httplib::Response &res)
{
    QString pesel;
    if (!poleJson(req, u"pesel"_s, &pesel)) {
        json(res, {{u"blad"_s, u"Nieprawidłowe żądanie."_s}}, 400);
        return;
    }
    const TSesjeWeb::Wynik s = sesja(req, res);
    if (!s.zalogowana) {
        // The client receives zaloguj: true with status 403 so it can show the login form.
        json(res, {{u"zaloguj"_s, true}}, 403);
        return;
    }
    const Sprawdzenie w = sprawdz(pesel);
    // info and peselOK are always present; alert appears only when it is non-empty, and wynik only
    // when the check completed.
    QJsonObject o{{u"info"_s, w.info}, {u"peselOK"_s, w.peselOK}};
    if (!w.alert.isEmpty())
        o.insert(u"alert"_s, w.alert);
    if (w.wykonane)
        o.insert(u"wynik"_s, QJsonObject{{u"linie"_s, QJsonArray::fromStringList(w.linie)},
                                         {u"klasa"_s, KlasaTla(w.web.KolorTla)}});
    json(res, o);
}

} // namespace pelmora
