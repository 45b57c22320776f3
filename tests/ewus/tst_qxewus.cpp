// SPDX-License-Identifier: MIT
#include <QDate>
#include <QFile>
#include <QTest>

#include "ewus/qx_ewus.h"
#include "fakeposter.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Server base shared by every request URL the tests check.
const auto Base = u"https://ewus.test:8443"_s;

// Loads a reply body from the test data directory and aborts the whole run if the file is missing,
// since no test could mean anything without it.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(PELMORA_EWUS_TESTDATA "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// A reply with the XML content type the client accepts; the status defaults to 200, and faults
// pass 500.
HttpReply xmlReply(const QByteArray &body, long status = 200)
{
    return HttpReply{status, "text/xml;charset=UTF-8", body};
}

} // namespace

// Drives the client through a fake poster that replays queued replies and records each request's
// URL and body. Every test starts from an empty queue and a new client.
class TestQxEwus final : public QObject
{
    Q_OBJECT

    test::FakePoster::State m_state;
    // Declared after m_state, so it is destroyed first while the poster still points at valid
    // state.
    std::unique_ptr<Tqx_eWUS> m_client;

    // Logs in as a non-doctor in branch 1. An empty secret means no one-time code is added to the
    // request.
    bool login(const QString &secret = {}) { return m_client->Login(u"jan"_s, u"tajne"_s, u"123"_s, false, 1, secret); }

    // Reaches a logged-in state, then clears the recorded requests so later size checks count only
    // what the test itself caused.
    void loggedIn()
    {
        m_state.replies.push_back(xmlReply(fixture(u"login.xml"_s)));
        QVERIFY(login());
        m_state.sent.clear();
    }

private slots:
    // Qt calls this before every test function, so queued replies, recorded requests and the
    // session never leak between tests or rows.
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
        // Logout consumes the queued logout reply and must leave the client logged out.
        m_client->Logout();
        QVERIFY(!m_client->Zalogowany());
        QCOMPARE(m_state.sent.size(), 1);
        // Logout goes to the Auth service. Its header carries the session and token identifiers
        // that the login fixture returned.
        QCOMPARE(m_state.sent[0].url, Base + u"/ws-broker-server-ewus/services/Auth"_s);
        QVERIFY(m_state.sent[0].body.contains(
            u"<session xmlns=\"http://xml.kamsoft.pl/ws/common\" id=\"D372BC7DA73178BB3D9CB50E54F0187D\"/>"_s));
        QVERIFY(m_state.sent[0].body.contains(
            u"<authToken xmlns=\"http://xml.kamsoft.pl/ws/common\" id=\"BSWhq2W9mzXO_OZHX7qfuB\"/>"_s));
    }

    // Every row first logs in successfully, then gets one failing login reply. The expected
    // message is compared after trimming both sides.
    void loginFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        const QByteArray xml = "text/xml;charset=UTF-8";
        // When a fault has both a detail and a general string, the detail is reported, with its
        // numeric character references decoded.
        QTest::newRow("authentication fault, detail wins, references decoded")
            << 500 << xml << fixture(u"auth_fault.xml"_s)
            << u"Brak identyfikacji operatora. Podane parametry logowania są nieprawidłowe."_s;
        // Without a usable detail, the general fault string is reported, line break and
        // indentation included.
        QTest::newRow("other fault, general string")
            << 500 << xml << fixture(u"soap_fault.xml"_s)
            << u"org.apache.axis2.databinding.ADBException: Unexpected subelement\n"
               "                {http://xml.kamsoft.pl/ws/kaas/login_types}newPassword"_s;
        // For these malformed-but-HTTP-success replies, the stored message must be blank after
        // trimming.
        QTest::newRow("session without token") << 200 << xml << fixture(u"login_no_token.xml"_s) << QString();
        QTest::newRow("no header") << 200 << xml << fixture(u"logout.xml"_s) << QString();
        // The length is given explicitly because the leading NUL would otherwise end the array at
        // once.
        QTest::newRow("not XML") << 200 << xml << QByteArray("\x00\x01garbage<<<", 13) << QString();
        // The first 200 bytes of a valid login reply, cut mid-document.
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

    // A string pushed in place of an HttpReply makes the fake poster fail at transport level. That
    // text becomes the login message unchanged.
    void loginTransportError()
    {
        m_state.replies.push_back(u"Błąd połączenia z https://ewus.test: Connection refused"_s);
        QVERIFY(!login());
        QCOMPARE(m_client->LoginErrMsg(), u"Błąd połączenia z https://ewus.test: Connection refused"_s);
    }

    // The clock is pinned at 59 so the one-time code derived from the secret is fixed. The code
    // must follow the identifier item, as the last item of the credentials.
    void mfaCode()
    {
        m_client->setClock([] { return qint64(59); });
        m_state.replies.push_back(xmlReply(fixture(u"login.xml"_s)));
        QVERIFY(login(u"GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"_s));
        QVERIFY(m_state.sent[0].body.contains(
            u"<item><name>idntSwd</name><value><stringValue>123</stringValue></value></item>"
            "<item><name>mfaTotp</name><value><stringValue>287082</stringValue></value></item></credentials>"_s));
    }

    // A bad secret fails the login before any request is sent, and still ends the earlier session.
    // The message must not echo the secret back.
    void mfaInvalidSecretSendsNothing()
    {
        loggedIn();
        QVERIFY(!login(u"not base32!"_s));
        QVERIFY(m_state.sent.isEmpty());
        QVERIFY(!m_client->Zalogowany());
        QVERIFY(m_client->LoginErrMsg().startsWith(u"Nieprawidłowy sekret MFA"_s));
        QVERIFY(!m_client->LoginErrMsg().contains(u"not base32"_s));
    }

    // The last column tells whether the client stores the answer element lifted out of the
    // envelope or, for a fault, the reply as received.
    void check_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("res");
        QTest::addColumn<QString>("imie");
        QTest::addColumn<QString>("nazwisko");
        QTest::addColumn<QString>("pesel");
        QTest::addColumn<bool>("rewritten");
        // The surname holds "&" and "<" so that decoding of escaped text is checked.
        QTest::newRow("insured") << u"check_insured.xml"_s << int(dcrOK) << u"Łucja"_s << u"Żółć & <Gęślą>"_s
                                 << u"02070803628"_s << true;
        QTest::newRow("uninsured") << u"check_uninsured.xml"_s << int(dcrNieUbezpieczony) << u"ImięNIE"_s
                                   << u"NazwiskoNIE"_s << u"55021562501"_s << true;
        // Status values other than insured, and a missing status, both count as not insured while
        // still giving the patient data.
        QTest::newRow("status_ubezp 2") << u"check_ubezp_2.xml"_s << int(dcrNieUbezpieczony) << u"ImięNIE"_s
                                        << u"NazwiskoNIE"_s << u"55021562501"_s << true;
        QTest::newRow("status_ubezp absent") << u"check_no_ubezp.xml"_s << int(dcrNieUbezpieczony) << u"ImięNIE"_s
                                             << u"NazwiskoNIE"_s << u"55021562501"_s << true;
        QTest::newRow("not in CWU") << u"check_not_in_cwu.xml"_s << int(dcrBrakWCWU) << QString() << QString()
                                    << QString() << true;
        // These replies parse but carry no patient data, so the result is an error with empty
        // fields.
        QTest::newRow("annulled") << u"check_annulled.xml"_s << int(dcrBlad) << QString() << QString() << QString()
                                  << true;
        QTest::newRow("no patient element")
            << u"check_no_pacjent.xml"_s << int(dcrBlad) << QString() << QString() << QString() << true;
        // A fault is the only row served as HTTP 500 and kept verbatim.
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
        // Preset so the test proves Sprawdz overwrites the output in every case.
        QString raw = u"stale"_s;
        const TDanePacjenta dane = m_client->Sprawdz(u"44051401359"_s, raw);
        QCOMPARE(int(dane.res), res);
        QCOMPARE(dane.imie, imie);
        QCOMPARE(dane.nazwisko, nazwisko);
        QCOMPARE(dane.pesel, pesel);
        QVERIFY(m_client->Zalogowany()); // a check never changes the session

        // A check sends exactly one request, to the broker endpoint, with the queried number in
        // the body.
        QCOMPARE(m_state.sent.size(), 1);
        QCOMPARE(m_state.sent[0].url, Base + u"/ws-broker-server-ewus/services/ServiceBroker?wsdl"_s);
        QVERIFY(m_state.sent[0].body.contains(u"<ewus:numer_pesel>44051401359</ewus:numer_pesel>"_s));
        if (rewritten) {
            // The stored answer starts at the answer element, declares its own namespace, keeps
            // the signature and has no envelope or XML declaration left.
            QVERIFY2(raw.startsWith(u"<ns2:status_cwu_odp data_czas_operacji=\"2020-11-22T10:31:06.756+01:00\""_s),
                     qPrintable(raw.left(200)));
            QVERIFY(raw.contains(u"xmlns:ns2=\"https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5\""_s));
            QVERIFY(raw.contains(u"<DigestValue>"_s));
            QVERIFY(!raw.contains(u"soapenv"_s) && !raw.contains(u"<?xml"_s));
            QVERIFY(raw.trimmed().endsWith(u"</ns2:status_cwu_odp>"_s));
        } else {
            // For a fault the stored text is the whole reply decoded as UTF-8.
            QCOMPARE(raw, QString::fromUtf8(reply));
        }
    }

    void rewrittenAnswerKeepsEscapes()
    {
        loggedIn();
        m_state.replies.push_back(xmlReply(fixture(u"check_insured.xml"_s)));
        QString raw;
        (void)m_client->Sprawdz(u"02070803628"_s, raw);
        // The stored answer keeps the source escapes, even though the parsed surname in the
        // insured row is decoded.
        QVERIFY(raw.contains(u"<ns2:nazwisko>Żółć &amp; &lt;Gęślą&gt;</ns2:nazwisko>"_s));
    }

    // An HTTP error is thrown to the caller rather than folded into a result. The output is
    // cleared first, and the session survives.
    void checkErrorPropagates()
    {
        loggedIn();
        m_state.replies.push_back(xmlReply("<html/>", 404));
        QString raw = u"stale"_s;
        QVERIFY_THROWS_EXCEPTION(Error, m_client->Sprawdz(u"44051401359"_s, raw));
        QCOMPARE(raw, QString());
        QVERIFY(m_client->Zalogowany());
    }

    // Replies that must end as an error result rather than a crash or an exception: binary bytes,
    // broken UTF-8, very deep nesting, an empty body and a cut answer.
    void badReplies_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The explicit length keeps the leading NUL and the rest of the bytes.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xFF<ns2:status_cwu>1", 21);
        // A UTF-8 lead byte followed by non-continuation bytes, placed inside an otherwise valid
        // answer.
        QTest::newRow("invalid UTF-8") << fixture(u"check_insured.xml"_s).replace("Łucja", "\xC5\x01\xFF");
        // Nesting 200000 levels deep checks that parsing does not recurse without limit.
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

    // Logout without a session sends nothing. After a failed login, the failure reason must
    // survive a Logout.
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

    // Logout drops the session even when its request fails, and it clears the login message.
    void logoutEndsSessionDespiteErrors()
    {
        loggedIn();
        m_state.replies.push_back(u"Błąd połączenia"_s);
        m_client->Logout();
        QCOMPARE(m_state.sent.size(), 1);
        QVERIFY(!m_client->Zalogowany());
        QCOMPARE(m_client->LoginErrMsg(), QString());
    }
    // The password change: the service's text on success, then the session ends; every refusal
    // gives a readable reason.
    void changePassword_data()
    {
        QTest::addColumn<QVariant>("reply"); // HttpReply body (QByteArray) or a transport error (QString)
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>("message");
        QTest::newRow("changed") << QVariant(fixture(u"change_password.xml"_s)) << true
                                 << u"Hasło zostało zmienione. Zmiana zostanie zatwierdzona po powtórnym "
                                    "zalogowaniu operatora."_s;
        QTest::newRow("wrong old password") << QVariant(fixture(u"auth_fault.xml"_s)) << false
                                            << u"Brak identyfikacji operatora. Podane parametry logowania są "
                                               "nieprawidłowe."_s;
        QTest::newRow("expired") << QVariant(fixture(u"pass_expired_fault.xml"_s)) << false
                                 << u"Hasło operatora wygasło."_s;
        QTest::newRow("fault without text") << QVariant(fixture(u"fault_without_text.xml"_s)) << false
                                            << u"Serwer eWUŚ odrzucił zmianę hasła bez podania przyczyny."_s;
        QTest::newRow("not XML") << QVariant(QByteArray("Hasło zostało zmienione")) << false
                                 << u"Serwer eWUŚ zwrócił na zmianę hasła odpowiedź, której nie można odczytać."_s;
        QTest::newRow("cut short") << QVariant(fixture(u"change_password.xml"_s).left(200)) << false
                                   << u"Serwer eWUŚ zwrócił na zmianę hasła odpowiedź, której nie można odczytać."_s;
        QTest::newRow("no result") << QVariant(fixture(u"logout.xml"_s)) << false
                                   << u"Serwer eWUŚ nie potwierdził zmiany hasła (odpowiedź bez wyniku operacji)."_s;
        QTest::newRow("transport") << QVariant(u"Błąd połączenia z serwerem"_s) << false
                                   << u"Błąd połączenia z serwerem"_s;
    }

    // A string row becomes a transport error, and a byte row becomes an HTTP reply with 200 on
    // success and 500 otherwise. The queued logout reply is consumed only after a successful
    // change.
    void changePassword()
    {
        QFETCH(QVariant, reply);
        QFETCH(bool, changed);
        QFETCH(QString, message);
        loggedIn();
        if (reply.typeId() == QMetaType::QString)
            m_state.replies.push_back(reply.toString());
        else
            m_state.replies.push_back(xmlReply(reply.toByteArray(), changed ? 200 : 500));
        m_state.replies.push_back(xmlReply(fixture(u"logout.xml"_s)));
        QString komunikat;
        // The old password mixes "&", "<", quote and ">", so the request must escape it for
        // element text.
        QCOMPARE(m_client->ZmienHaslo(u"jan"_s, u"stare&<\">"_s, u"Nowe&<\">1"_s, u"123"_s, false, 1, {}, komunikat),
                 changed);
        QCOMPARE(komunikat, message);
        QCOMPARE(m_state.sent[0].url, Base + u"/ws-broker-server-ewus/services/Auth"_s);
        // In element text the quote stays as is while the other three are escaped.
        QVERIFY(m_state.sent[0].body.contains(u"<oldPassword>stare&amp;&lt;\"&gt;</oldPassword>"_s));
        // A change ends the session (the new password counts from the next login); a refusal keeps it.
        QCOMPARE(m_client->Zalogowany(), !changed);
        QCOMPARE(m_state.sent.size(), changed ? 2 : 1);
    }

    // The expired flag is set only by the expired-password fault, and the next login with another
    // fault clears it.
    void expiredPasswordLogin()
    {
        m_state.replies.push_back(xmlReply(fixture(u"pass_expired_fault.xml"_s), 500));
        QVERIFY(!login());
        QVERIFY(m_client->HasloWygaslo());
        QCOMPARE(m_client->LoginErrMsg(), u"Hasło operatora wygasło."_s);
        // Any other refusal is not an expired password.
        m_state.replies.push_back(xmlReply(fixture(u"auth_fault.xml"_s), 500));
        QVERIFY(!login());
        QVERIFY(!m_client->HasloWygaslo());
    }

    // The expiry date is read from the login text only next to expiry wording. Both ISO and
    // day.month.year forms are accepted, and an impossible date gives a null date.
    void passwordExpiryFromLoginReply_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("none") << u"[000] Użytkownik został prawidłowo zalogowany."_s << QDate();
        QTest::newRow("iso") << u"[000] Zalogowany. Hasło wygasa dnia 2026-12-20."_s << QDate(2026, 12, 20);
        QTest::newRow("polish") << u"[000] Zalogowany. Hasło wygaśnie 05.01.2027"_s << QDate(2027, 1, 5);
        QTest::newRow("date, no expiry") << u"[000] Zalogowany 2026-12-20."_s << QDate();
        QTest::newRow("impossible date") << u"Hasło wygasa 2026-13-45"_s << QDate();
    }

    void passwordExpiryFromLoginReply()
    {
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        QByteArray body = fixture(u"login.xml"_s);
        const qsizetype start = body.indexOf("[000]");
        // Replaces the fixture's login text, from "[000]" up to the closing tag, with the row
        // text. The row text is HTML-escaped so the reply stays valid XML.
        body.replace(start, body.indexOf("</ns1:loginReturn>") - start, text.toHtmlEscaped().toUtf8());
        m_state.replies.push_back(xmlReply(body));
        QVERIFY(login());
        QCOMPARE(m_client->TerminWaznosciHasla(), expected);
    }

    // Version 5: the question's namespace and version change, the answer's informations are kept
    // in reply order; markup in them arrives as text, empty elements are skipped.
    void checkVersion5_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("expected"); // kod|poziom|wartosc
        QTest::newRow("none") << u"check_insured.xml"_s << QStringList();
        QTest::newRow("one") << u"check_v5_one_info.xml"_s
                             << QStringList{u"UKR|I|Pacjent posiada uprawnienie do świadczeń opieki zdrowotnej na mocy "
                                            "Ustawy z dnia 12 marca 2022 r. o pomocy obywatelom Ukrainy w związku z "
                                            "konfliktem zbrojnym na terytorium tego państwa"_s};
        QTest::newRow("two") << u"check_v5_two_infos.xml"_s
                             << QStringList{u"UKR"_s, u"IZOLACJA DOMOWA|O|Pacjent podlega izolacji domowej do dnia "
                                                      "23-02-2025"_s};
        QTest::newRow("odd") << u"check_v5_odd_infos.xml"_s
                             << QStringList{u"<b>X&Y</b>|O|a\n\"b\" <script>"_s, u"UKR"_s};
    }

    void checkVersion5()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, expected);
        loggedIn();
        // Switches the question to version 5 before the check.
        m_client->setWersjaCWU(5);
        m_state.replies.push_back(xmlReply(fixture(file)));
        QString raw;
        const TDanePacjenta dane = m_client->Sprawdz(u"03070665355"_s, raw);
        QCOMPARE(int(dane.res), int(dcrOK));
        QVERIFY(m_state.sent[0].body.contains(
            u"<version>5.0</version>"_s));
        QVERIFY(m_state.sent[0].body.contains(u"xmlns:ewus=\"https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v5\""_s));
        QCOMPARE(dane.informacje.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const TInformacjaDodatkowa &info = dane.informacje.at(i);
            const QString whole = info.kod + u'|' + info.poziom + u'|' + info.wartosc;
            // An expected entry with "|" must equal kod|poziom|wartosc. One without it is compared
            // only with kod, for entries whose other attributes don't matter.
            QVERIFY2(expected.at(i).contains(u'|') ? whole == expected.at(i) : info.kod == expected.at(i),
                     qPrintable(whole));
        }
        // The confirmation keeps the informations: the rewritten answer element is stored whole.
        QCOMPARE(raw.contains(u"informacje_dodatkowe"_s), !expected.isEmpty());
    }

    // Inserts 10000 generated entries ahead of the fixture's own one, 10001 in all. The first
    // generated value is 5000 characters long.
    void runawayInformations()
    {
        loggedIn();
        QByteArray body = fixture(u"check_v5_one_info.xml"_s);
        QByteArray many;
        for (int i = 0; i < 10000; ++i)
            many += "<ns2:informacja kod=\"K" + QByteArray::number(i) + "\" poziom=\"I\" wartosc=\"" +
                    QByteArray(i == 0 ? 5000 : 3, 'w') + "\"/>";
        body.replace("<ns2:informacje_dodatkowe>", "<ns2:informacje_dodatkowe>" + many);
        m_state.replies.push_back(xmlReply(body));
        QString raw;
        const TDanePacjenta dane = m_client->Sprawdz(u"03070665355"_s, raw);
        QCOMPARE(dane.informacje.size(), kMaxInformacji);
        // Entries past the cap are counted rather than kept, and the first kept entry's value is
        // cut to the length limit.
        QCOMPARE(dane.informacjePominiete, 10001 - kMaxInformacji);
        QCOMPARE(dane.informacje.first().wartosc.size(), kMaxDlugoscInformacji);
    }
};

PELMORA_TEST(TestQxEwus)
#include "tst_qxewus.moc"
