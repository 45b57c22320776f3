// SPDX-License-Identifier: MIT
#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

#include "ewus/ewusrequests.h"
#include "ewus/qx_ewus.h"
#include "fakeposter.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

struct Parsed
{
    bool wellFormed = false;
    QStringList itemNames;
    QStringList itemValues;
    QString password;
    QString sessionId;
    QString pesel;
};

// Reads a request back with Qt's conforming reader (namespaces resolved, references decoded).
Parsed parse(const QString &text)
{
    Parsed parsed;
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"name")
            parsed.itemNames << xml.readElementText();
        else if (name == u"stringValue")
            parsed.itemValues << xml.readElementText();
        else if (name == u"password")
            parsed.password = xml.readElementText();
        else if (name == u"session")
            parsed.sessionId = xml.attributes().value(u"id"_s).toString();
        else if (name == u"numer_pesel")
            parsed.pesel = xml.readElementText();
    }
    parsed.wellFormed = !xml.hasError();
    return parsed;
}

QString filledLogin(bool lekarz, int branch, const QString &password = u"tajne"_s, bool totp = false)
{
    std::map<QString, QString> values{{u"USERNAME"_s, EscapeForText(u"jan"_s)},
                                      {u"DOMAIN"_s, u"%1"_s.arg(branch, 2, 10, QChar(u'0'))},
                                      {u"IDNT"_s, EscapeForText(u"123"_s)},
                                      {u"PASSWORD"_s, EscapeForText(password)},
                                      {u"TOTP"_s, u"287082"_s}};
    return FillTemplate(LoginTemplate(lekarz, branch, totp), values);
}

} // namespace

class TestRequests final : public QObject
{
    Q_OBJECT

private slots:
    void loginItems_data()
    {
        QTest::addColumn<bool>("lekarz");
        QTest::addColumn<int>("branch");
        for (int branch = 1; branch <= 16; ++branch) {
            for (const bool lekarz : {false, true}) {
                QTest::addRow("%02d %s", branch, lekarz ? "LEK" : "SWD") << lekarz << branch;
            }
        }
    }

    // What the client itself sends, for every branch and both kinds of login.
    void loginItems()
    {
        QFETCH(bool, lekarz);
        QFETCH(int, branch);
        test::FakePoster::State state;
        QFile reply(QStringLiteral(PELMORA_EWUS_TESTDATA "/login.xml"));
        QVERIFY(reply.open(QIODevice::ReadOnly));
        state.replies.push_back(HttpReply{200, "text/xml;charset=UTF-8", reply.readAll()});
        Tqx_eWUS client(std::make_unique<test::FakePoster>(&state), u"https://ewus.test"_s);
        QVERIFY(client.Login(u"jan"_s, u"tajne"_s, u"123"_s, lekarz, quint8(branch)));
        QCOMPARE(state.sent.size(), 1);
        QCOMPARE(state.sent[0].url, u"https://ewus.test/ws-broker-server-ewus/services/Auth"_s);

        const QString text = state.sent[0].body;
        QVERIFY(text.startsWith(u"<?xml version=\"1.0\"?><SOAP-ENV:Envelope "_s));
        QVERIFY(!text.contains(u'\n') && !text.contains(u'\r'));
        const Parsed parsed = parse(text);
        QVERIFY(parsed.wellFormed);
        const QString domain = branch < 10 ? u"0"_s + QString::number(branch) : QString::number(branch);
        switch (branch) {
        case 1: case 4: case 5: case 6: case 8: case 9: case 11: case 12:
            QCOMPARE(parsed.itemNames,
                     (QStringList{u"login"_s, u"domain"_s, u"type"_s, lekarz ? u"idntLek"_s : u"idntSwd"_s}));
            QCOMPARE(parsed.itemValues, (QStringList{u"jan"_s, domain, lekarz ? u"LEK"_s : u"SWD"_s, u"123"_s}));
            break;
        default:
            QCOMPARE(parsed.itemNames, (QStringList{u"login"_s, u"domain"_s}));
            QCOMPARE(parsed.itemValues, (QStringList{u"jan"_s, domain}));
        }
        QCOMPARE(parsed.password, u"tajne"_s);
    }

    void envelopeDeclaresNamespaces()
    {
        const QString text = filledLogin(false, 3);
        QVERIFY(text.contains(u"xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""_s));
        QVERIFY(text.contains(u"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""_s));
        QVERIFY(text.contains(u"xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""_s));
        QVERIFY(text.contains(u"<login xmlns=\"http://xml.kamsoft.pl/ws/kaas/login_types\">"_s));
    }

    void totpItemComesLast()
    {
        const Parsed parsed = parse(filledLogin(true, 12, u"x"_s, true));
        QCOMPARE(parsed.itemNames, (QStringList{u"login"_s, u"domain"_s, u"type"_s, u"idntLek"_s, u"mfaTotp"_s}));
        QCOMPARE(parsed.itemValues.constLast(), u"287082"_s);
        QCOMPARE(parse(filledLogin(false, 2, u"x"_s, true)).itemNames,
                 (QStringList{u"login"_s, u"domain"_s, u"mfaTotp"_s}));
    }

    void specialCharactersArriveAsTyped()
    {
        const QString password = u"a&b<c>d\"e'f ${USERNAME} &amp;"_s;
        const QString text = filledLogin(false, 7, password);
        QVERIFY(text.contains(u"<password>a&amp;b&lt;c&gt;d\"e'f ${USERNAME} &amp;amp;</password>"_s));
        const Parsed parsed = parse(text);
        QVERIFY(parsed.wellFormed);
        QCOMPARE(parsed.password, password);
    }

    void sessionRequests()
    {
        const std::map<QString, QString> values{{u"SESSION_ID"_s, EscapeForAttr(u"S\"1&"_s)},
                                                {u"TOKEN_ID"_s, EscapeForAttr(u"T"_s)},
                                                {u"PESEL"_s, EscapeForText(u"44051401359"_s)}};
        const QString check = FillTemplate(CheckTemplate(), values);
        QVERIFY(check.startsWith(u"<?xml version=\"1.0\"?>"_s));
        QVERIFY(check.contains(u"<namespace>nfz.gov.pl/ws/broker/cwu</namespace><localname>checkCWU</localname>"
                               "<version>2.0</version><id>1</id>"_s));
        QVERIFY(check.contains(u"<ewus:system_swiad nazwa=\"eWUS\" wersja=\"2012.07.1.0\"/>"_s));
        Parsed parsed = parse(check);
        QVERIFY(parsed.wellFormed);
        QCOMPARE(parsed.sessionId, u"S\"1&"_s);
        QCOMPARE(parsed.pesel, u"44051401359"_s);

        const QString logout = FillTemplate(LogoutTemplate(), values);
        parsed = parse(logout);
        QVERIFY(parsed.wellFormed);
        QCOMPARE(parsed.sessionId, u"S\"1&"_s);
        QVERIFY(logout.contains(u"<logout xmlns=\"http://xml.kamsoft.pl/ws/kaas/login_types\"/>"_s));
    }

    void fillIsOnePass()
    {
        const std::map<QString, QString> values{{u"A"_s, u"${B}"_s}, {u"B"_s, u"b"_s}};
        QCOMPARE(FillTemplate(u"${A}-${B}-${C}-${"_s, values), u"${B}-b-${C}-${"_s);
        QCOMPARE(FillTemplate(u"${A}${A}"_s, values), u"${B}${B}"_s);
    }
};

PELMORA_TEST(TestRequests)
#include "tst_requests.moc"
