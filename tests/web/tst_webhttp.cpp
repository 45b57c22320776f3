// SPDX-License-Identifier: MIT
// The web front end over HTTP against ewus-sim: headers, sessions, login, checks, hostile input,
// port moves, HTTPS and a clean stop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include <httplib.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "entitlement/checkservice.h"
#include "simprocess.h"
#include "testpeers.h"
#include "testrunner.h"
#include "webfixture.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// A PESEL the simulator reports as insured; checks on it expect the green class.
const std::string kUbezp = "79060804378";
const std::string kZnaczniki = "44051401359"; // the double's names carry & < > "

// A client that keeps its session cookie and posts as our own page does.
class Klient
{
public:
    // The default Origin is built from the server's own host and port, the same value the page's
    // own requests carry.
    explicit Klient(int port) : m_c("127.0.0.1", port), m_origin("http://127.0.0.1:" + std::to_string(port))
    {
        m_c.set_read_timeout(30, 0);
    }

    // Every request passes through zapamietaj, so a new session cookie in any answer replaces sid.
    httplib::Result get(const std::string &path) { return zapamietaj(m_c.Get(path.c_str(), naglowki())); }
    httplib::Result postJson(const std::string &path, const std::string &body)
    {
        return zapamietaj(m_c.Post(path.c_str(), naglowki(), body, "application/json"));
    }
    httplib::Result postForm(const std::string &path, const httplib::Params &params)
    {
        return zapamietaj(m_c.Post(path.c_str(), naglowki(), params));
    }
    httplib::Result zaloguj(const QString &haslo)
    {
        return postJson("/api/zaloguj", QJsonDocument(QJsonObject{{u"haslo"_s, haslo}}).toJson().toStdString());
    }
    // Returns the parsed object, or an empty one when there was no answer or the body is no JSON
    // object. The status becomes -1 when there was no answer.
    QJsonObject sprawdz(const QString &pesel, int *status = nullptr)
    {
        auto r = postJson("/api/sprawdz", QJsonDocument(QJsonObject{{u"pesel"_s, pesel}}).toJson().toStdString());
        if (status)
            *status = r ? r->status : -1;
        return r ? QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object() : QJsonObject();
    }

    // The session id sent as PELMORA_SID. Tests assign it directly to send forged or expired ids.
    std::string sid;
    std::string origin() const { return m_origin; }
    // When set, no Origin header is sent at all, as with some cross-site requests.
    bool bezOrigin = false;
    // When non-empty, it is sent as Origin in place of the server's own.
    std::string obcyOrigin;

private:
    httplib::Headers naglowki() const
    {
        httplib::Headers h;
        // No Cookie header is sent until an id is known, so the first request always starts a
        // session.
        if (!sid.empty())
            h.emplace("Cookie", "PELMORA_SID=" + sid);
        if (!bezOrigin)
            h.emplace("Origin", obcyOrigin.empty() ? m_origin : obcyOrigin);
        return h;
    }
    httplib::Result zapamietaj(httplib::Result r)
    {
        if (r && r->has_header("Set-Cookie")) {
            const std::string c = r->get_header_value("Set-Cookie");
            // Takes the 32 characters after the first '=', which requires the header to begin with
            // the session cookie's name and id.
            sid = c.substr(c.find('=') + 1, 32);
        }
        return r;
    }

    httplib::Client m_c;
    std::string m_origin;
};

bool jestLogowanie(const std::string &body)
{
    // The login page has the password field and not the PESEL field; the checking page is the
    // reverse. Requiring the other field's absence means a page with both passes neither test.
    return body.find("id=\"eHaslo\"") != std::string::npos && body.find("id=\"ePesel\"") == std::string::npos;
}
bool jestSprawdzanie(const std::string &body)
{
    return body.find("id=\"ePesel\"") != std::string::npos && body.find("id=\"eHaslo\"") == std::string::npos;
}

// Sends raw bytes on a fresh connection and returns what came back until the server closed it
// (or timeoutS passed).
std::string surowe(int port, const std::string &wyslij, int timeoutS = 5)
{
    // A plain socket lets bytes through that no HTTP client would send.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The marker is not an HTTP status line, so checks that expect an empty answer or one starting
    // with HTTP/1.1 fail on it.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return "CONNECT FAILED";
    }
    // This receive timeout is what turns a server that never closes into <TIMEOUT> below.
    timeval tv{timeoutS, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (!wyslij.empty())
        (void)::send(fd, wyslij.data(), wyslij.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the server closed the connection. A negative result is the receive timeout or
        // another error.
        if (n <= 0) {
            if (n < 0)
                out += "<TIMEOUT>";
            break;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

int wolnyPort()
{
    // Binding to port 0 makes the kernel choose an unused loopback port. The socket is closed
    // before the number is returned, so the server can bind it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    (void)::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    (void)::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace

class TestWebHttp final : public QObject
{
    Q_OBJECT

    std::unique_ptr<WebFixture> m_f;

    // Each test gets a fresh fixture. The password defaults to the fixture's own, and an empty one
    // starts the page without a login.
    void uruchom(const QStringList &simOptions = {}, TWebOpcje opcje = {}, const QString &haslo = WebFixture::kHaslo)
    {
        m_f = std::make_unique<WebFixture>();
        QVERIFY2(m_f->start(simOptions, opcje, haslo), qPrintable(m_f->error()));
    }

private slots:
    // Dropping the fixture after each test stops its server and simulator before the next test
    // starts its own.
    void cleanup() { m_f.reset(); }

    void headersCookieAndLoginPage()
    {
        uruchom();
        Klient k(m_f->port());
        auto r = k.get("/");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        QCOMPARE(r->get_header_value("Content-Type"), std::string("text/html; charset=UTF-8"));
        QCOMPARE(r->get_header_value("Cache-Control"), std::string("no-store"));
        QCOMPARE(r->get_header_value("X-Frame-Options"), std::string("DENY"));
        QCOMPARE(r->get_header_value("X-Content-Type-Options"), std::string("nosniff"));
        const std::string csp = r->get_header_value("Content-Security-Policy");
        QVERIFY(csp.find("script-src 'self'") != std::string::npos);
        QVERIFY(csp.find("style-src 'self'") != std::string::npos);
        QVERIFY(csp.find("default-src 'none'") != std::string::npos);
        const std::string cookie = r->get_header_value("Set-Cookie");
        QVERIFY2(QByteArray::fromStdString(cookie).contains("; Path=/; HttpOnly; SameSite=Strict"), cookie.c_str());
        // Plain HTTP gives a cookie without Secure; the HTTPS test expects the opposite.
        QVERIFY(cookie.find("Secure") == std::string::npos);
        // The client took the 32-character id from Set-Cookie.
        QCOMPARE(k.sid.size(), std::size_t{32});
        QVERIFY(jestLogowanie(r->body));
        const QString body = QString::fromStdString(r->body);
        QVERIFY(body.contains(u"type=\"password\""_s));
        QVERIFY(body.contains(u">Zaloguj</button>"_s));
        QVERIFY(body.contains(u"Podaj hasło aby zalogować się do programu:"_s));
        QVERIFY(body.contains(QStringLiteral("Pelmora v" PELMORA_TEST_VERSION)));
        // The provider's name is text, not markup.
        QVERIFY(body.contains(u"Przychodnia &lt;b&gt;&quot;Zdrowie&quot; &amp; Syn&lt;/b&gt;"_s));
        QVERIFY(!body.contains(u"<b>"_s));
        // Only our own files; no inline script or style.
        QVERIFY(!body.contains(u"<script>"_s) && !body.contains(u"style="_s) && !body.contains(u"onclick"_s));
        // The page's own script and style files load and also carry nosniff.
        for (const char *plik : {"/app.js", "/app.css"}) {
            auto a = k.get(plik);
            QVERIFY(a && a->status == 200);
            QCOMPARE(a->get_header_value("X-Content-Type-Options"), std::string("nosniff"));
        }
        // An unknown path gets 404 with the same protective headers.
        auto brak = k.get("/nie-ma");
        QVERIFY(brak && brak->status == 404);
        QCOMPARE(brak->get_header_value("X-Frame-Options"), std::string("DENY"));
    }

    void forgedOrExpiredCookieGetsLoginPageAndNewSession()
    {
        uruchom();
        // A shared time point lets the test move the session clock after installing it. The lambda
        // holds its own copy of the pointer, so later changes are seen through it.
        std::shared_ptr<std::chrono::steady_clock::time_point> teraz =
            std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
        m_f->web().sesje().setZegar([teraz] { return *teraz; });
        Klient k(m_f->port());
        QVERIFY(k.get("/"));
        QVERIFY(k.zaloguj(WebFixture::kHaslo));
        const std::string zalogowana = k.sid;
        QVERIFY(jestSprawdzanie(k.get("/")->body));

        // The forged ids are of the right length but never issued, path-like, or a real id with
        // one extra character. Each gets the login page and a new id unlike both.
        for (const std::string &sfalszowana : {std::string(32, 'a'), std::string("../../etc"), zalogowana + "0"}) {
            Klient obcy(m_f->port());
            obcy.sid = sfalszowana;
            auto r = obcy.get("/");
            QVERIFY(jestLogowanie(r->body));
            QVERIFY(obcy.sid != sfalszowana && obcy.sid != zalogowana);
            QCOMPARE(obcy.sid.size(), std::size_t{32});
        }
        *teraz += std::chrono::minutes(11);
        // Eleven minutes on the session clock without a request end the logged-in session, so the
        // next visit gets the login page and a new id.
        auto r = k.get("/");
        QVERIFY(jestLogowanie(r->body));
        QVERIFY(k.sid != zalogowana);
        int status = 0;
        // Sending the expired id again is refused with 403, and nothing reaches the service.
        k.sid = zalogowana;
        (void)k.sprawdz(QString::fromStdString(kUbezp), &status);
        QCOMPARE(status, 403);
        QVERIFY(m_f->checksSent().isEmpty());
    }

    void passwordLoginJsonAndForm()
    {
        uruchom();
        Klient k(m_f->port());
        QVERIFY(k.get("/"));
        const std::string przed = k.sid;
        // Wrong, and different only in letter case: refused with the alert.
        for (const QString &zle : {u"zle"_s, WebFixture::kHaslo.toUpper(), WebFixture::kHaslo + u' ', QString()}) {
            // A trailing space and an empty password fail too, so the comparison is exact.
            auto r = k.zaloguj(zle);
            QVERIFY(r && r->status == 200);
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
            QCOMPARE(o.value(u"ok"_s).toBool(), false);
            QCOMPARE(o.value(u"alert"_s).toString(), u"Nieprawidłowe hasło!"_s);
            // A failed login keeps the same session id.
            QCOMPARE(k.sid, przed);
        }
        auto r = k.zaloguj(WebFixture::kHaslo);
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value(u"ok"_s).toBool(), true);
        QVERIFY(k.sid != przed); // a fresh id after the login
        QVERIFY(jestSprawdzanie(k.get("/")->body));
        // The pre-login id is not a logged-in session, so an id seen before login is useless after
        // it.
        QVERIFY(!m_f->web().sesje().Zalogowana(przed));

        // Plain form posts, for browsers without scripts (a minute later: four wrong ones were sent).
        const auto pozniej = std::chrono::steady_clock::now() + std::chrono::seconds(61);
        m_f->web().blokada().setZegar([pozniej] { return pozniej; });
        Klient f(m_f->port());
        QVERIFY(f.get("/"));
        // A wrong password by form comes back as the login page with the alert, not as JSON.
        auto zle = f.postForm("/zaloguj", {{"haslo", "zle"}});
        QCOMPARE(zle->status, 200);
        QVERIFY(jestLogowanie(zle->body));
        QVERIFY(QString::fromStdString(zle->body).contains(u"Nieprawidłowe hasło!"_s));
        QVERIFY(zle->body.find("value=\"\"") != std::string::npos); // the field is empty
        const std::string przedF = f.sid;
        auto ok = f.postForm("/zaloguj", {{"haslo", WebFixture::kHaslo.toStdString()}});
        // Success answers 303 to /, with the new session only in the cookie.
        QCOMPARE(ok->status, 303);
        QCOMPARE(ok->get_header_value("Location"), std::string("/"));
        QVERIFY(f.sid != przedF);
        QVERIFY(jestSprawdzanie(f.get("/")->body));
        // No session id in any address.
        QVERIFY(ok->get_header_value("Location").find(f.sid) == std::string::npos);
    }

    void emptyPasswordEntersDirectly()
    {
        // With no password set, the first visit lands on the checking page, and checks work
        // without logging in.
        uruchom({}, {}, QString());
        Klient k(m_f->port());
        QVERIFY(jestSprawdzanie(k.get("/")->body));
        const QJsonObject o = k.sprawdz(QString::fromStdString(kUbezp));
        QCOMPARE(o.value(u"wynik"_s).toObject().value(u"klasa"_s).toString(), u"tlo-zielone"_s);
    }

    void throttledAfterFiveWrongPasswords()
    {
        uruchom();
        Klient k(m_f->port());
        QVERIFY(k.get("/"));
        // Five wrong passwords from the same address.
        for (int i = 0; i < 5; ++i)
            QVERIFY(k.zaloguj(u"zle"_s));
        // The right password is then refused with the same alert as a wrong one, so the answer
        // does not show the lockout.
        auto r = k.zaloguj(WebFixture::kHaslo);
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
        QCOMPARE(o.value(u"ok"_s).toBool(), false);
        QCOMPARE(o.value(u"alert"_s).toString(), u"Nieprawidłowe hasło!"_s);
        // A minute later the right password is taken.
        const auto pozniej = std::chrono::steady_clock::now() + std::chrono::seconds(61);
        m_f->web().blokada().setZegar([pozniej] { return pozniej; });
        r = k.zaloguj(WebFixture::kHaslo);
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object().value(u"ok"_s).toBool(), true);
    }

    void checksAndTheirResults()
    {
        uruchom();
        Klient k(m_f->port());
        QVERIFY(k.get("/"));
        QVERIFY(k.zaloguj(WebFixture::kHaslo));

        QJsonObject o = k.sprawdz(QString::fromStdString(kUbezp));
        QCOMPARE(o.value(u"peselOK"_s).toBool(), true);
        QCOMPARE(o.value(u"info"_s).toString(), u"Pesel OK; data ur: 08.06.1979; płeć: M"_s);
        QJsonObject w = o.value(u"wynik"_s).toObject();
        QCOMPARE(w.value(u"klasa"_s).toString(), u"tlo-zielone"_s);
        // The lines are the service's PESEL line, then the name with the insurance status.
        QCOMPARE(w.value(u"linie"_s).toArray(),
                 (QJsonArray{u"eWUŚ: [PESEL 79060804378]"_s, u"NazwiskoTAK ImięTAK - UBEZPIECZONY"_s}));

        // A PESEL the simulator reports as not insured gives the red class.
        o = k.sprawdz(u"55021562501"_s);
        QCOMPARE(o.value(u"wynik"_s).toObject().value(u"klasa"_s).toString(), u"tlo-czerwone"_s);

        // Names from the service are text, in JSON and in the whole page.
        o = k.sprawdz(QString::fromStdString(kZnaczniki));
        QCOMPARE(o.value(u"wynik"_s).toObject().value(u"linie"_s).toArray().at(1).toString(),
                 u"Żółć & <Gęślą> \"Jaźń\" Łucja - UBEZPIECZONY"_s);
        auto strona = k.postForm("/sprawdz", {{"pesel", kZnaczniki}});
        QCOMPARE(strona->status, 200);
        const QString html = QString::fromStdString(strona->body);
        QVERIFY2(html.contains(u"eWUŚ: [PESEL 44051401359]<br>Żółć &amp; &lt;Gęślą&gt; &quot;Jaźń&quot; Łucja"_s),
                 qPrintable(html));
        // The form answer is a whole page whose result box uses the same class.
        QVERIFY(html.contains(u"class=\"wynik tlo-zielone\""_s));
        QVERIFY(html.contains(u"value=\"44051401359\""_s)); // the field keeps its text

        // The empty field is acceptable and is checked.
        const int przed = static_cast<int>(m_f->checksSent().size());
        o = k.sprawdz(QString());
        QCOMPARE(o.value(u"info"_s).toString(), u"Podaj pesel."_s);
        QCOMPARE(o.value(u"peselOK"_s).toBool(), true);
        QCOMPARE(m_f->checksSent().size(), przed + 1);
        // One file per check; the two checks of kZnaczniki fell in one second and share a name.
        QCOMPARE(m_f->confirmationsStored(), m_f->checksSent().size() - 1);
    }

    void badPeselAndBadBodiesSendNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("info");
        // Rows that reach validation answer 200 with an info text. Bodies that are not a UTF-8
        // JSON object with a string pesel get 400.
        QTest::newRow("letters") << QByteArray(R"({"pesel":"7906080437A"})") << 200 << u"Pesel nieprawidłowy!"_s;
        QTest::newRow("short") << QByteArray(R"({"pesel":"7906"})") << 200
                               << u"Pesel za krótki: 4 (wymagane 11 znaków)"_s;
        // The reported length counts the whole field, here 10000 characters.
        QTest::newRow("10000") << QByteArray(R"({"pesel":")" + QByteArray(10000, '7') + R"("})") << 200
                               << u"Pesel za długi: 10000 (wymagane 11 znaków)"_s;
        QTest::newRow("checksum") << QByteArray(R"({"pesel":"79060804370"})") << 200 << u"Zła suma kontrolna!"_s;
        QTest::newRow("not utf-8") << QByteArray("{\"pesel\":\"7906080437\xff\"}") << 400 << QString();
        QTest::newRow("not json") << QByteArray("pesel=79060804378") << 400 << QString();
        QTest::newRow("json array") << QByteArray(R"(["79060804378"])") << 400 << QString();
        // A number instead of a string is refused rather than converted.
        QTest::newRow("number") << QByteArray(R"({"pesel":79060804378})") << 400 << QString();
        QTest::newRow("cut short") << QByteArray(R"({"pesel":"790608)") << 400 << QString();
    }

    void badPeselAndBadBodiesSendNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, info);
        uruchom();
        Klient k(m_f->port());
        QVERIFY(k.get("/"));
        QVERIFY(k.zaloguj(WebFixture::kHaslo));
        auto r = k.postJson("/api/sprawdz", body.toStdString());
        QVERIFY(r);
        QCOMPARE(r->status, status);
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
        // Only 200 answers carry content to check: a bad PESEL gives its info, peselOK false and
        // no wynik.
        if (status == 200) {
            QCOMPARE(o.value(u"info"_s).toString(), info);
            QCOMPARE(o.value(u"peselOK"_s).toBool(), false);
            QVERIFY(!o.contains(u"wynik"_s));
        }
        // No row, well-formed or not, sends anything to the service.
        QVERIFY(m_f->checksSent().isEmpty());
    }

    void echoedPeselStaysInItsPlace()
    {
        uruchom();
        Klient k(m_f->port());
        QVERIFY(k.get("/"));
        QVERIFY(k.zaloguj(WebFixture::kHaslo));
        // Would close the value attribute and open a script if echoed unescaped.
        const std::string zly = "\"><script>alert(1)</script><input value='x";
        // An extra field with bytes that are not UTF-8 is ignored.
        auto r = k.postForm("/sprawdz", {{"pesel", zly}, {"x", "\xff\xfe"}});
        QCOMPARE(r->status, 200);
        const QString html = QString::fromStdString(r->body);
        QVERIFY(!html.contains(u"<script>alert"_s));
        // The whole input stays inside the value attribute, with quotes, angle brackets and the
        // apostrophe all escaped.
        QVERIFY(html.contains(u"value=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&lt;input value=&#39;x\""_s));
        // The info box is marked as an error.
        QVERIFY(html.contains(u"class=\"info zle\""_s));
        // Bytes that are not UTF-8: a clear answer and nothing sent.
        r = k.postForm("/sprawdz", {{"pesel", "7906080437\xff"}});
        QCOMPARE(r->status, 200);
        QVERIFY(QString::fromStdString(r->body).contains(u"Pesel nieprawidłowy!"_s));
        QVERIFY(m_f->checksSent().isEmpty());
    }

    void refusedRequests()
    {
        TWebOpcje opcje;
        // A two-second read timeout makes the server close raw connections it is still waiting on
        // before surowe's five-second limit would add <TIMEOUT>.
        opcje.czasOdczytuS = 2;
        uruchom({}, opcje);
        Klient k(m_f->port());
        QVERIFY(k.get("/"));
        // A check without a logged-in session.
        int status = 0;
        const QJsonObject o = k.sprawdz(QString::fromStdString(kUbezp), &status);
        QCOMPARE(status, 403);
        // The 403 answer tells the page to show the login.
        QCOMPARE(o.value(u"zaloguj"_s).toBool(), true);
        auto form = k.postForm("/sprawdz", {{"pesel", kUbezp}});
        QCOMPARE(form->status, 403);
        // The form variant answers 403 with the login page itself.
        QVERIFY(jestLogowanie(form->body));

        QVERIFY(k.zaloguj(WebFixture::kHaslo));
        // Cross-site posts: no Origin, or a foreign one.
        k.bezOrigin = true;
        QCOMPARE(k.postForm("/sprawdz", {{"pesel", kUbezp}})->status, 403);
        k.bezOrigin = false;
        k.obcyOrigin = "http://evil.example";
        QCOMPARE(k.postForm("/sprawdz", {{"pesel", kUbezp}})->status, 403);
        // A login form from a foreign origin is refused as well.
        QCOMPARE(k.postForm("/zaloguj", {{"haslo", WebFixture::kHaslo.toStdString()}})->status, 403);
        k.obcyOrigin.clear();

        // Bodies over 64 KB, headers over 16 KB.
        auto duze = k.postJson("/api/sprawdz", R"({"pesel":")" + std::string(70 * 1024, '1') + R"("})");
        QVERIFY(duze);
        QCOMPARE(duze->status, 413);
        httplib::Client c("127.0.0.1", m_f->port());
        httplib::Headers h;
        // Four 5000-byte headers make about 20 000 bytes, over the 16 KB limit. A dropped
        // connection, 431 or 400 are all accepted.
        for (int i = 0; i < 4; ++i)
            h.emplace("X-Pad-" + std::to_string(i), std::string(5000, 'x'));
        auto naglowki = c.Get("/", h);
        QVERIFY(!naglowki || naglowki->status == 431 || naglowki->status == 400);
        QVERIFY(m_f->checksSent().isEmpty());

        // Malformed HTTP gets a clear answer; the server goes on.
        for (const std::string &smiec : {std::string("HELLO\r\n\r\n"), std::string("GET / HTTP/1.1\r\nHost\r\n\r\n"),
                                         std::string("GET /") + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n",
                                         std::string("POST /api/sprawdz HTTP/1.1\r\nContent-Length: -5\r\n\r\n"),
                                         std::string("\x16\x03\x01\x02\x00", 5)}) {
            const std::string odp = surowe(m_f->port(), smiec);
            // Each answer is either nothing, when the server just closed, or begins with a full
            // HTTP/1.1 status line, whatever bytes were sent.
            QVERIFY2(odp.empty() || odp.rfind("HTTP/1.1 ", 0) == 0, odp.c_str());
        }
        // The server still answers normally after all of them.
        QCOMPARE(k.get("/")->status, 200);
    }

    void slowClientIsDropped()
    {
        TWebOpcje opcje;
        // One-second read timeout.
        opcje.czasOdczytuS = 1;
        uruchom({}, opcje);
        const auto start = std::chrono::steady_clock::now();
        // The request lacks its closing blank line and never completes. The server must close the
        // connection itself, well before the client's ten seconds run out.
        const std::string odp = surowe(m_f->port(), "GET / HTTP/1.1\r\nHost: x\r\n", 10);
        // No <TIMEOUT> means the connection ended from the server side.
        QVERIFY(odp.find("<TIMEOUT>") == std::string::npos);
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(8));
        Klient k(m_f->port());
        QCOMPARE(k.get("/")->status, 200);
    }

    void randomCookiesKeepTheSessionCountCapped()
    {
        TWebOpcje opcje;
        // Each unknown id makes a new session, as the forged-cookie test shows. Here 10 000 of
        // them must not raise the count above the limit.
        opcje.limitSesji = 500;
        uruchom({}, opcje);
        httplib::Client c("127.0.0.1", m_f->port());
        // One kept-alive connection carries all the requests.
        c.set_keep_alive(true);
        // A fixed seed gives the same cookies in every run.
        std::mt19937 los(7);
        for (int i = 0; i < 10000; ++i) {
            std::string cookie = "PELMORA_SID=";
            for (int j = 0; j < 32; ++j)
                cookie.push_back("0123456789abcdef"[los() % 16]);
            auto r = c.Get("/", {{"Cookie", cookie}});
            QVERIFY(r && r->status == 200);
        }
        QVERIFY(m_f->web().sesje().Liczba() <= 500);
    }

    void portMovesAndUnbindablePortReportedOnce()
    {
        uruchom();
        const int stary = m_f->port();
        const int nowy = wolnyPort();
        // Moving to a free port succeeds, the new port serves, and the old one stops accepting
        // connections.
        QVERIFY(m_f->web().UstawPort(nowy));
        QCOMPARE(m_f->web().port(), nowy);
        QCOMPARE(Klient(nowy).get("/")->status, 200);
        QVERIFY(!Klient(stary).get("/"));

        // A port someone else holds: reported once, the server stays where it is.
        httplib::Server inny;
        // The port is bound by another server on every interface, so the web server cannot take
        // it.
        const int zajety = inny.bind_to_any_port("0.0.0.0");
        QVERIFY(zajety > 0);
        QVERIFY(!m_f->web().UstawPort(zajety));
        // A second failure on the same port must not add a second report.
        QVERIFY(!m_f->web().UstawPort(zajety));
        QCOMPARE(m_f->reported().size(), 1);
        QVERIFY(m_f->reported().constFirst().contains(QString::number(zajety)));
        QCOMPARE(m_f->web().port(), nowy);
        QCOMPARE(Klient(nowy).get("/")->status, 200);
    }

    void startAndStopAtOnce()
    {
        uruchom();
        TWebOpcje opcje;
        opcje.host = "127.0.0.1";
        opcje.port = 0;
        for (int i = 0; i < 20; ++i) {
            // Each server is built and destroyed at once, twenty times over. port() is already set
            // when the constructor returns, and the destructor must stop a server that has only
            // just started.
            TdmWEB web(m_f->serwis(), nullptr, opcje);
            QVERIFY(web.port() > 0);
        }
    }

    void stopWaitsForARunningCheck()
    {
        // The simulator delays each answer by 400 ms.
        uruchom({u"--latency-ms=400"_s});
        Klient k(m_f->port());
        QVERIFY(k.get("/"));
        QVERIFY(k.zaloguj(WebFixture::kHaslo));
        auto wynik = std::async(std::launch::async, [&] { return k.sprawdz(QString::fromStdString(kUbezp)); });
        QTest::qWait(300); // the check is queued and running
        // Stopping lets the running check finish: its answer still arrives green, and its
        // confirmation is stored.
        m_f->web().Zatrzymaj();
        const QJsonObject o = wynik.get();
        QCOMPARE(o.value(u"wynik"_s).toObject().value(u"klasa"_s).toString(), u"tlo-zielone"_s);
        QCOMPARE(m_f->confirmationsStored(), 1);
        // After stopping, port() reports 0.
        QCOMPARE(m_f->web().port(), 0);
    }

    void loginFailureAtTheServiceIsAnAlert()
    {
        m_f = std::make_unique<WebFixture>();
        // A service password different from the simulator's makes the service login fail.
        m_f->konfigPass = u"inne"_s;
        QVERIFY(m_f->start());
        Klient k(m_f->port());
        QVERIFY(k.get("/"));
        QVERIFY(k.zaloguj(WebFixture::kHaslo));
        const QJsonObject o = k.sprawdz(QString::fromStdString(kUbezp));
        // The failure comes back as an alert about the eWUŚ login, with no result.
        QVERIFY2(o.value(u"alert"_s).toString().startsWith(u"Podczas logowania do systemu eWUŚ wystąpił błąd:"_s),
                 QJsonDocument(o).toJson().constData());
        QVERIFY(!o.contains(u"wynik"_s));
    }

    // The answer is shown as usual, with a note that its confirmation was kept nowhere.
    void lostConfirmationShownWithTheResult()
    {
        uruchom();
        // The folder confirmations are written into, under the fixture's home.
        const QString folder = m_f->home() + u"/eWUS_Potwierdzenia"_s;
        QFile blocker(folder); // a file where the folder should be: unwritable even for root
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Klient k(m_f->port());
        QVERIFY(k.get("/"));
        QVERIFY(k.zaloguj(WebFixture::kHaslo));
        // The alert names the folder, then gives the reason, then this fixed end.
        const QString poczatek = u"Nie udało się zapisać potwierdzenia sprawdzenia w folderze „%1”: "_s.arg(folder);
        const QString koniec = u". Odpowiedź eWUŚ nie została zachowana."_s;

        const QJsonObject o = k.sprawdz(QString::fromStdString(kUbezp));
        const QString alert = o.value(u"alert"_s).toString();
        // The size bound requires some reason text between the fixed start and end.
        QVERIFY2(alert.startsWith(poczatek) && alert.endsWith(koniec) && alert.size() > poczatek.size() + 40,
                 QJsonDocument(o).toJson().constData());
        QCOMPARE(o.value(u"wynik"_s).toObject().value(u"linie"_s).toArray(),
                 (QJsonArray{u"eWUŚ: [PESEL 79060804378]"_s, u"NazwiskoTAK ImięTAK - UBEZPIECZONY"_s}));

        auto strona = k.postForm("/sprawdz", {{"pesel", kUbezp}});
        QCOMPARE(strona->status, 200);
        const QString html = QString::fromStdString(strona->body);
        // The result is shown as usual on the form page.
        QVERIFY2(html.contains(u"class=\"wynik tlo-zielone\">eWUŚ: [PESEL 79060804378]<br>NazwiskoTAK"_s),
                 qPrintable(html));
        // The alert paragraph carries the same message, HTML-escaped.
        QVERIFY2(html.contains(u"<p id=\"alert\" class=\"alert\" role=\"alert\">"_s + poczatek.toHtmlEscaped()),
                 qPrintable(html));
        // Nothing was stored for either check.
        QCOMPARE(m_f->confirmationsStored(), 0);

        // Stored again: no note.
        QVERIFY(QFile::remove(folder));
        // With the blocking file removed, the folder can be made, and neither the JSON nor the
        // page carries an alert.
        QVERIFY(!k.sprawdz(QString::fromStdString(kUbezp)).contains(u"alert"_s));
        strona = k.postForm("/sprawdz", {{"pesel", kUbezp}});
        QVERIFY(!QString::fromStdString(strona->body).contains(u"id=\"alert\""_s));
    }

    void httpsWithSecureCookie()
    {
        QTemporaryDir dir;
        TestCertificates certs;
        // A test CA, plus a server certificate and key signed by it.
        QVERIFY(makeTestCertificates(dir.path(), certs));
        TWebOpcje opcje;
        opcje.plikCertyfikatu = certs.serverCert;
        opcje.plikKlucza = certs.serverKey;
        uruchom({}, opcje);
        QVERIFY(m_f->web().https());
        httplib::SSLClient c("127.0.0.1", m_f->port());
        c.set_ca_cert_path(certs.caCert.toLocal8Bit().constData());
        // The client checks the server's certificate against that CA.
        c.enable_server_certificate_verification(true);
        auto r = c.Get("/");
        QVERIFY(r);
        QCOMPARE(r->status, 200);
        // Over HTTPS the cookie carries Secure.
        QVERIFY(r->get_header_value("Set-Cookie").find("; Secure") != std::string::npos);
        // Plain HTTP is not spoken.
        QVERIFY(!httplib::Client("127.0.0.1", m_f->port()).Get("/"));

        // A key that is not there: reported, no server.
        WebFixture zly;
        TWebOpcje brak = opcje;
        // A key path that does not exist.
        brak.plikKlucza = dir.filePath(u"brak.key"_s);
        QVERIFY(!zly.start({}, brak));
        // Starting fails, and the error names the missing file.
        QVERIFY(zly.error().contains(u"brak.key"_s));
    }
};

PELMORA_TEST(TestWebHttp)
#include "tst_webhttp.moc"
