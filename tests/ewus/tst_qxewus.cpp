// SPDX-License-Identifier: MIT
#include <QFile>
#include <QTest>

#include "ewus/qx_ewus.h"
#include "fakeposter.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

const auto Base = u"https://ewus.test:8443"_s;

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(PELMORA_EWUS_TESTDATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

HttpReply xmlReply(const QByteArray &body, long status = 200)
{
    return HttpReply{status, "text/xml;charset=UTF-8", body};
}

} // namespace

class TestQxEwus final : public QObject
{
    Q_OBJECT

    test::FakePoster::State m_state;
    std::unique_ptr<Tqx_eWUS> m_client;

    bool login(const QString &secret = {}) { return m_client->Login(u"jan"_s, u"tajne"_s, u"123"_s, false, 1, secret); }

    void loggedIn()
    {
        m_state.replies.push_back(xmlReply(fixture(u"login.xml"_s)));
        QVERIFY(login());
        m_state.sent.clear();
    }

private slots:
    void init()
    {
        m_state = {};
        m_client = std::make_unique<Tqx_eWUS>(std::make_unique<test::FakePoster>(&m_state), Base + u"/"_s);
    }

    void loginTakesTheSession()
    {
        QVERIFY(!m_client->Zalogowany());
        loggedIn();
        QVERIFY(m_client->Zalogowany());
        QCOMPARE(m_client->LoginErrMsg(), QString());

        m_state.replies.push_back(xmlReply(fixture(u"logout.xml"_s)));
        m_client->Logout();
        QVERIFY(!m_client->Zalogowany());
        QCOMPARE(m_state.sent.size(), 1);
        QCOMPARE(m_state.sent[0].url, Base + u"/ws-broker-server-ewus/services/Auth"_s);
        QVERIFY(m_state.sent[0].body.contains(
            u"<session xmlns=\"http://xml.kamsoft.pl/ws/common\" id=\"D372BC7DA73178BB3D9CB50E54F0187D\"/>"_s));
        QVERIFY(m_state.sent[0].body.contains(
            u"<authToken xmlns=\"http://xml.kamsoft.pl/ws/common\" id=\"BSWhq2W9mzXO_OZHX7qfuB\"/>"_s));
    }

    void loginFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QByteArray xml = "text/xml;charset=UTF-8";
        QTest::newRow("authentication fault, detail wins, references decoded")
            << 500 << xml << fixture(u"auth_fault.xml"_s)
            << u"Brak identyfikacji operatora. Podane parametry logowania są nieprawidłowe."_s;
        QTest::newRow("other fault, general string")
            << 500 << xml << fixture(u"soap_fault.xml"_s)
            << u"org.apache.axis2.databinding.ADBException: Unexpected subelement\n"
               "                {http://xml.kamsoft.pl/ws/kaas/login_types}newPassword"_s;
        QTest::newRow("session without token") << 200 << xml << fixture(u"login_no_token.xml"_s) << QString();
        QTest::newRow("no header") << 200 << xml << fixture(u"logout.xml"_s) << QString();
        QTest::newRow("not XML") << 200 << xml << QByteArray("\x00\x01garbage<<<", 13) << QString();
        QTest::newRow("truncated") << 200 << xml << fixture(u"login.xml"_s).left(200) << QString();
        QTest::newRow("HTTP 503") << 503 << xml << QByteArray("busy") << u"Serwer eWUŚ odpowiedział błędem HTTP 503."_s;
        QTest::newRow("text/html")
            << 200 << QByteArray("text/html; charset=iso-8859-1") << QByteArray("<html/>")
            << u"Serwer eWUŚ zwrócił odpowiedź typu text/html zamiast odpowiedzi usługi (HTTP 200)."_s;
    }

    void loginFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // A previous session is dropped by every login attempt.
        loggedIn();
        m_state.replies.push_back(HttpReply{status, contentType, body});
        QVERIFY(!login());
        QVERIFY(!m_client->Zalogowany());
        QCOMPARE(m_client->LoginErrMsg().trimmed(), message.trimmed());
    }

    void loginTransportError()
    {
        m_state.replies.push_back(u"Błąd połączenia z https://ewus.test: Connection refused"_s);
        QVERIFY(!login());
        QCOMPARE(m_client->LoginErrMsg(), u"Błąd połączenia z https://ewus.test: Connection refused"_s);
    }

    void mfaCode()
    {
        m_client->setClock([] { return qint64(59); });
        m_state.replies.push_back(xmlReply(fixture(u"login.xml"_s)));
        QVERIFY(login(u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s));
        QVERIFY(m_state.sent[0].body.contains(
            u"<item><name>idntSwd</name><value><stringValue>123</stringValue></value></item>"
            "<item><name>mfaTotp</name><value><stringValue>287082</stringValue></value></item></credentials>"_s));
    }

    void mfaInvalidSecretSendsNothing()
    {
        loggedIn();
        QVERIFY(!login(u"not base32!"_s));
        QVERIFY(m_state.sent.isEmpty());
        QVERIFY(!m_client->Zalogowany());
        QVERIFY(m_client->LoginErrMsg().startsWith(u"Nieprawidłowy sekret MFA"_s));
        QVERIFY(!m_client->LoginErrMsg().contains(u"not base32"_s));
    }

    void check_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("res");
        QTest::addColumn<QString>("imie");
        QTest::addColumn<QString>("nazwisko");
        QTest::addColumn<QString>("pesel");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("insured") << u"check_insured.xml"_s << int(dcrOK) << u"Łucja"_s << u"Żółć & <Gęślą>"_s
                                 << u"02070803628"_s << true;
        QTest::newRow("uninsured") << u"check_uninsured.xml"_s << int(dcrNieUbezpieczony) << u"ImięNIE"_s
                                   << u"NazwiskoNIE"_s << u"55021562501"_s << true;
        QTest::newRow("status_ubezp 2") << u"check_ubezp_2.xml"_s << int(dcrNieUbezpieczony) << u"ImięNIE"_s
                                        << u"NazwiskoNIE"_s << u"55021562501"_s << true;
        QTest::newRow("status_ubezp absent") << u"check_no_ubezp.xml"_s << int(dcrNieUbezpieczony) << u"ImięNIE"_s
                                             << u"NazwiskoNIE"_s << u"55021562501"_s << true;
        QTest::newRow("not in CWU") << u"check_not_in_cwu.xml"_s << int(dcrBrakWCWU) << QString() << QString()
                                    << QString() << true;
        QTest::newRow("annulled") << u"check_annulled.xml"_s << int(dcrBlad) << QString() << QString() << QString()
                                  << true;
        QTest::newRow("no patient element")
            << u"check_no_pacjent.xml"_s << int(dcrBlad) << QString() << QString() << QString() << true;
        QTest::newRow("session fault") << u"session_fault.xml"_s << int(dcrBlad) << QString() << QString() << QString()
                                       << false;
    }

    void check()
    {
        QFETCH(QString, file);
        QFETCH(int, res);
        QFETCH(QString, imie);
        QFETCH(QString, nazwisko);
        QFETCH(QString, pesel);
        QFETCH(bool, rewritten);
        loggedIn();
        const QByteArray reply = fixture(file);
        m_state.replies.push_back(xmlReply(reply, rewritten ? 200 : 500));
        QString raw = u"stale"_s;
        const TDanePacjenta dane = m_client->Sprawdz(u"44051401359"_s, raw);
        QCOMPARE(int(dane.res), res);
        QCOMPARE(dane.imie, imie);
        QCOMPARE(dane.nazwisko, nazwisko);
        QCOMPARE(dane.pesel, pesel);
        QVERIFY(m_client->Zalogowany()); // a check never changes the session

        QCOMPARE(m_state.sent.size(), 1);
        QCOMPARE(m_state.sent[0].url, Base + u"/ws-broker-server-ewus/services/ServiceBroker?wsdl"_s);
        QVERIFY(m_state.sent[0].body.contains(u"<ewus:numer_pesel>44051401359</ewus:numer_pesel>"_s));
        if (rewritten) {
            QVERIFY2(raw.startsWith(u"<ns2:status_cwu_odp data_czas_operacji=\"2020-11-22T10:31:06.756+01:00\""_s),
                     qPrintable(raw.left(200)));
            QVERIFY(raw.contains(u"xmlns:ns2=\"https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5\""_s));
            QVERIFY(raw.contains(u"<DigestValue>"_s));
            QVERIFY(!raw.contains(u"soapenv"_s) && !raw.contains(u"<?xml"_s));
            QVERIFY(raw.trimmed().endsWith(u"</ns2:status_cwu_odp>"_s));
        } else {
            QCOMPARE(raw, QString::fromUtf8(reply));
        }
    }

    void rewrittenAnswerKeepsEscapes()
    {
        loggedIn();
        m_state.replies.push_back(xmlReply(fixture(u"check_insured.xml"_s)));
        QString raw;
        (void)m_client->Sprawdz(u"02070803628"_s, raw);
        QVERIFY(raw.contains(u"<ns2:nazwisko>Żółć &amp; &lt;Gęślą&gt;</ns2:nazwisko>"_s));
    }

    void checkErrorPropagates()
    {
        loggedIn();
        m_state.replies.push_back(xmlReply("<html/>", 404));
        QString raw = u"stale"_s;
        QVERIFY_THROWS_EXCEPTION(Error, m_client->Sprawdz(u"44051401359"_s, raw));
        QCOMPARE(raw, QString());
        QVERIFY(m_client->Zalogowany());
    }

    void badReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xFF<ns2:status_cwu>1", 21);
        QTest::newRow("invalid UTF-8") << fixture(u"check_insured.xml"_s).replace("Łucja", "\xC5\x01\xFF");
        QTest::newRow("deep nesting") << QByteArray("<a>").repeated(200000) + QByteArray("</a>").repeated(200000);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated answer") << fixture(u"check_insured.xml"_s).left(1500);
    }

    void badReplies()
    {
        QFETCH(QByteArray, body);
        loggedIn();
        m_state.replies.push_back(xmlReply(body));
        QString raw;
        QCOMPARE(int(m_client->Sprawdz(u"44051401359"_s, raw).res), int(dcrBlad));
    }

    void logoutWhenLoggedOutDoesNothing()
    {
        m_client->Logout();
        QVERIFY(m_state.sent.isEmpty());
        QVERIFY(!m_client->Zalogowany());

        // After a failed login the reason stays readable through a Logout.
        m_state.replies.push_back(u"Błąd połączenia"_s);
        QVERIFY(!login());
        m_state.sent.clear();
        m_client->Logout();
        QVERIFY(m_state.sent.isEmpty());
        QCOMPARE(m_client->LoginErrMsg(), u"Błąd połączenia"_s);
    }

    void logoutEndsSessionDespiteErrors()
    {
        loggedIn();
        m_state.replies.push_back(u"Błąd połączenia"_s);
        m_client->Logout();
        QCOMPARE(m_state.sent.size(), 1);
        QVERIFY(!m_client->Zalogowany());
        QCOMPARE(m_client->LoginErrMsg(), QString());
    }
};

PELMORA_TEST(TestQxEwus)
#include "tst_qxewus.moc"
