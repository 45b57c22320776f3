// SPDX-License-Identifier: MIT
// The client against ewus-sim over HTTPS with a throw-away CA.
#include <QDate>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include "ewus/qx_ewus.h"
#include "ewus/totp.h"
#include "simprocess.h"
#include "testrunner.h"
#include "util/errors.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Account handed to the simulator as colon-separated fields, with jan as the login and Password as
// the second field. login() passes 9876543 and 12, matching later fields. Password holds &, <, "
// and >, so every request carrying it must escape them in XML.
const auto Account = u"--account=jan:tajne&<\">:12:LEK:9876543:"_s;
const auto Password = u"tajne&<\">"_s;
// TOTP secret given to the mfa account and passed to Login as its last argument.
const auto MfaSecret = u"JBFHX9CSUMMI2IFV"_s;

// The service URL and CA file reach the client only through environment variables, set before
// Tqx_eWUS is constructed. An empty caFile unsets PELMORA_EWUS_CA, so the client has no test CA,
// as unknownCa and connectionRefused need.
std::unique_ptr<Tqx_eWUS> clientFor(const QString &url, const QString &caFile)
{
    qputenv("PELMORA_EWUS_URL", url.toUtf8());
    if (caFile.isEmpty())
        qunsetenv("PELMORA_EWUS_CA");
    else
        qputenv("PELMORA_EWUS_CA", caFile.toUtf8());
    return std::make_unique<Tqx_eWUS>();
}

bool login(Tqx_eWUS &client, const QString &secret = {})
{
    return client.Login(u"jan"_s, Password, u"9876543"_s, true, 12, secret);
}

// Runs one check and returns the thrown Error's message, or an empty string when the check
// succeeds; callers then look for a fragment in it.
QString checkError(Tqx_eWUS &client)
{
    QString raw;
    try {
        (void)client.Sprawdz(u"79060804378"_s, raw);
    } catch (const Error &e) {
        return e.message();
    }
    return {};
}

} // namespace

// Drives the eWUŚ client over HTTPS against a simulator process with a throw-away CA, checking
// results, error texts and the requests the simulator logged.
class TestEwusSim final : public QObject
{
    Q_OBJECT

    std::unique_ptr<sim::SimProcess> m_sim;

    // Replaces any previous simulator, starts a new one with Account plus options and returns a
    // client bound to its URL and CA. A failed start only warns, so the test fails later with that
    // warning in the log.
    std::unique_ptr<Tqx_eWUS> started(const QStringList &options = {})
    {
        m_sim = std::make_unique<sim::SimProcess>();
        if (!m_sim->start(QStringList{Account} + options))
            qWarning("%s", qPrintable(m_sim->error()));
        return clientFor(m_sim->baseUrl(), m_sim->caFile());
    }

private slots:
    // Runs after each test function: stops the simulator and clears both variables, so no test
    // inherits another's URL or CA.
    void cleanup()
    {
        m_sim.reset();
        qunsetenv("PELMORA_EWUS_URL");
        qunsetenv("PELMORA_EWUS_CA");
    }

    void sessionWithEveryOutcome()
    {
        auto client = started();
        QVERIFY2(login(*client), qPrintable(client->LoginErrMsg()));
        struct Case
        {
            QString pesel;
            TDataCheckRes res;
            QString nazwisko;
        };
        // One PESEL per outcome the simulator gives. The second surname mixes Polish letters with
        // &, <, > and quotes, so the reply's escaping must be undone exactly.
        const QList<Case> cases{
            {u"79060804378"_s, dcrOK, u"NazwiskoTAK"_s},
            {u"44051401359"_s, dcrOK, u"Żółć & <Gęślą> \"Jaźń\""_s},
            {u"55021562501"_s, dcrNieUbezpieczony, u"NazwiskoNIE"_s},
            {u"00060958187"_s, dcrBlad, QString()},
            {u"01010153201"_s, dcrBrakWCWU, QString()},
        };
        for (const Case &c : cases) {
            QString raw;
            const TDanePacjenta dane = client->Sprawdz(c.pesel, raw);
            QCOMPARE(dane.res, c.res);
            QCOMPARE(dane.nazwisko, c.nazwisko);
            // raw holds the reply's status_cwu_odp element; for an expired session, expiredSession
            // shows that it holds the whole fault reply instead.
            QVERIFY(raw.startsWith(u"<ns2:status_cwu_odp "_s));
            if (c.res == dcrOK || c.res == dcrNieUbezpieczony)
                QCOMPARE(dane.pesel, c.pesel);
        }
        client->Logout();
        QVERIFY(!client->Zalogowany());

        const QList<sim::LoggedRequest> logged = m_sim->requests();
        // Seven requests: the login, five checks and the logout.
        QCOMPARE(logged.size(), 7);
        QCOMPARE(logged.constFirst().path, u"/ws-broker-server-ewus/services/Auth"_s);
        QCOMPARE(logged[1].path, u"/ws-broker-server-ewus/services/ServiceBroker"_s);
        QCOMPARE(logged.constLast().path, u"/ws-broker-server-ewus/services/Auth"_s);
        QVERIFY(logged.constLast().body.contains("<logout "));
        // The whole session went over one connection: one TLS handshake.
        QSet<int> connections;
        for (const sim::LoggedRequest &request : logged)
            connections.insert(request.clientPort);
        QCOMPARE(connections.size(), 1);
    }

    void wrongPassword()
    {
        auto client = started();
        // tajne is only the start of the real password, so the login is refused, and LoginErrMsg
        // carries the refusal text.
        QVERIFY(!client->Login(u"jan"_s, u"tajne"_s, u"9876543"_s, true, 12));
        QCOMPARE(client->LoginErrMsg(),
                 u"Brak identyfikacji operatora. Podane parametry logowania są nieprawidłowe."_s);
        QVERIFY(!client->Zalogowany());
    }

    void expiredSession()
    {
        // With --expire-after=1 the first check succeeds and the second meets the simulator's
        // session fault, returned as dcrBlad rather than thrown.
        auto client = started({u"--expire-after=1"_s});
        QVERIFY(login(*client));
        QString raw;
        QCOMPARE(client->Sprawdz(u"79060804378"_s, raw).res, dcrOK);
        QCOMPARE(client->Sprawdz(u"79060804378"_s, raw).res, dcrBlad);
        QVERIFY(raw.contains(u"SessionExceptionMsg"_s));
        QVERIFY(raw.startsWith(u"<?xml"_s)); // the whole fault reply
        QVERIFY(client->Zalogowany());       // noticed only by the caller
        // Logging out and in again gives a working session.
        client->Logout();
        QVERIFY(login(*client));
        QCOMPARE(client->Sprawdz(u"79060804378"_s, raw).res, dcrOK);
    }

    void mfa()
    {
        // For the MFA account, a login without a secret fails, one with another secret fails, and
        // only MfaSecret logs in; the last logged request carries the generated code.
        auto client = started({u"--account=ania:haslo:3:SWD:1:"_s + MfaSecret});
        QVERIFY(!client->Login(u"ania"_s, u"haslo"_s, u"1"_s, false, 3));
        QVERIFY(!client->Login(u"ania"_s, u"haslo"_s, u"1"_s, false, 3, u"GEZDGNBVGY3TQOJQ"_s));
        QVERIFY2(client->Login(u"ania"_s, u"haslo"_s, u"1"_s, false, 3, MfaSecret), qPrintable(client->LoginErrMsg()));
        const QByteArray sent = m_sim->requests().constLast().body;
        QVERIFY(sent.contains("<item><name>mfaTotp</name><value><stringValue>"));
        QVERIFY(!sent.contains("<name>type</name>")); // branch 3 sends login and domain only
    }

    // Every row adds its options to --fault-on=broker, so only check requests get the fault;
    // fragment is what the check's error message must contain.
    void httpFaults_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("404") << QStringList{u"--http-status=404"_s} << u"HTTP 404"_s;
        QTest::newRow("503") << QStringList{u"--http-status=503"_s} << u"HTTP 503"_s;
        QTest::newRow("text/html") << QStringList{u"--content-type=text/html; charset=utf-8"_s} << u"text/html"_s;
        QTest::newRow("text/plain 500") << QStringList{u"--http-status=500"_s, u"--content-type=text/plain"_s}
                                        << u"text/plain"_s;
        // Truncated or closed replies surface as a connection error, not as an HTTP status.
        QTest::newRow("truncated") << QStringList{u"--truncate"_s} << u"Błąd połączenia"_s;
        QTest::newRow("closed") << QStringList{u"--close"_s} << u"Błąd połączenia"_s;
    }

    void httpFaults()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, fragment);
        auto client = started(QStringList{u"--fault-on=broker"_s} + options);
        // The login succeeds because the fault hits only the broker; after the failed check the
        // client still counts itself logged in.
        QVERIFY(login(*client));
        const QString error = checkError(*client);
        QVERIFY2(error.contains(fragment), qPrintable(error));
        QVERIFY(client->Zalogowany());
        // The client's connection recovers: the logout reaches the service.
        client->Logout();
        QVERIFY(m_sim->requests().constLast().body.contains("<logout "));
    }

    void loginHttpFault()
    {
        // With the fault on the Auth service, the login itself fails and LoginErrMsg names the
        // HTTP status.
        auto client = started({u"--fault-on=auth"_s, u"--http-status=404"_s, u"--content-type=text/html"_s});
        QVERIFY(!login(*client));
        QCOMPARE(client->LoginErrMsg(), u"Serwer eWUŚ odpowiedział błędem HTTP 404."_s);
    }

    void oversizedReply()
    {
        // The simulator object is made before it is started, so its temporary folder can hold a 50
        // MiB reply body served for broker requests; the check must fail with a message containing
        // przekracza.
        m_sim = std::make_unique<sim::SimProcess>();
        QFile big(m_sim->tempPath(u"big.xml"_s));
        QVERIFY(big.open(QIODevice::WriteOnly));
        big.write("<a>" + QByteArray(50 * 1024 * 1024, 'x') + "</a>");
        big.close();
        QVERIFY(m_sim->start({Account, u"--fault-on=broker"_s, u"--body-file"_s, big.fileName()}));
        auto client = clientFor(m_sim->baseUrl(), m_sim->caFile());
        QVERIFY(login(*client));
        QVERIFY(checkError(*client).contains(u"przekracza"_s));
    }

    void unknownCa()
    {
        // The first client trusts the simulator's CA; the replacement has none, so TLS fails
        // before any request is logged.
        auto client = started();
        client = clientFor(m_sim->baseUrl(), QString());
        QVERIFY(!login(*client));
        QVERIFY(client->LoginErrMsg().startsWith(u"Błąd połączenia"_s));
        QVERIFY(m_sim->requests().isEmpty());
    }

    void connectionRefused()
    {
        // Listening on a free local port and closing it leaves a port where nothing listens, so
        // the login meets a refused connection whose message names the URL.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString url = u"https://127.0.0.1:%1"_s.arg(probe.serverPort());
        probe.close();
        auto client = clientFor(url, QString());
        QVERIFY(!login(*client));
        QVERIFY(client->LoginErrMsg().startsWith(u"Błąd połączenia z "_s + url));
    }
    // The password really changes: the old one stops working, the new one logs in; refusals name
    // the reason and change nothing.
    void changePassword()
    {
        // The simulator gives jan a password expiry date, which TerminWaznosciHasla returns after
        // login.
        auto client = started({u"--password-expires=jan=2026-12-20"_s});
        const QString nowe = u"Nowe&<\">Haslo1"_s;
        // Every change uses the same login data as login() with no MFA secret, differing only in
        // the old and new password.
        const auto change = [&](const QString &stare, const QString &nowy, QString &message) {
            return client->ZmienHaslo(u"jan"_s, stare, nowy, u"9876543"_s, true, 12, {}, message);
        };
        QString message;
        QVERIFY(!change(u"zle"_s, nowe, message));
        QCOMPARE(message, u"Brak identyfikacji operatora. Podane parametry logowania są nieprawidłowe."_s);
        QVERIFY(!change(Password, u"krotkie"_s, message));
        QVERIFY2(message.startsWith(u"Nowe hasło nie spełnia wymagań"_s), qPrintable(message));
        QVERIFY(!change(Password, Password, message));
        QCOMPARE(message, u"Nowe hasło musi być inne niż dotychczasowe."_s);
        // After the three refusals the original password still logs in, so none of them changed
        // anything.
        QVERIFY(login(*client));
        QCOMPARE(client->TerminWaznosciHasla(), QDate(2026, 12, 20));

        QVERIFY2(change(Password, nowe, message), qPrintable(message));
        QCOMPARE(message, u"Hasło zostało zmienione. Zmiana zostanie zatwierdzona po powtórnym zalogowaniu operatora."_s);
        // The successful change ends the session with a logout request. The old password then
        // stops working, and after logging in with the new one no expiry date is reported.
        QVERIFY(!client->Zalogowany()); // the session ended with the change
        QVERIFY(m_sim->requests().constLast().body.contains("<logout "));
        QVERIFY(!login(*client));
        QVERIFY(client->Login(u"jan"_s, nowe, u"9876543"_s, true, 12));
        QCOMPARE(client->TerminWaznosciHasla(), QDate());
    }

    // An expired password cannot check; it can be changed without a session, then all works.
    void expiredPassword()
    {
        // With --expired=jan the login fails and HasloWygaslo is set. ZmienHaslo then works
        // without a session and clears the flag, and the new password can check.
        auto client = started({u"--expired=jan"_s});
        QVERIFY(!login(*client));
        QVERIFY(client->HasloWygaslo());
        QCOMPARE(client->LoginErrMsg(), u"Hasło operatora wygasło. Przed zalogowaniem należy zmienić hasło."_s);
        QString message;
        QVERIFY2(client->ZmienHaslo(u"jan"_s, Password, u"Nowe-haslo-2"_s, u"9876543"_s, true, 12, {}, message),
                 qPrintable(message));
        QVERIFY(!client->HasloWygaslo());
        QVERIFY(client->Login(u"jan"_s, u"Nowe-haslo-2"_s, u"9876543"_s, true, 12));
        QString raw;
        QCOMPARE(client->Sprawdz(u"79060804378"_s, raw).res, dcrOK);
    }

    // By default the client asks for version 2, which brings no information entries. After
    // setWersjaCWU(5) the request names status_cwu/v5, and the entries come back per patient: two,
    // one or none.
    void version5Informations()
    {
        auto client = started();
        QVERIFY(login(*client));
        QString raw;
        QVERIFY(client->Sprawdz(u"02082642235"_s, raw).informacje.isEmpty()); // version 2 asks for none
        client->setWersjaCWU(5);
        const TDanePacjenta two = client->Sprawdz(u"02082642235"_s, raw);
        QCOMPARE(two.informacje.size(), 2);
        QCOMPARE(two.informacje[0].kod, u"UKR"_s);
        QCOMPARE(two.informacje[1].wartosc, u"Pacjent podlega izolacji domowej do dnia 23-02-2025"_s);
        QVERIFY(m_sim->requests().constLast().body.contains("status_cwu/v5"));
        QCOMPARE(client->Sprawdz(u"03070665355"_s, raw).informacje.size(), 1);
        QVERIFY(client->Sprawdz(u"79060804378"_s, raw).informacje.isEmpty());
    }
};

PELMORA_TEST(TestEwusSim)
#include "tst_ewus_sim.moc"
