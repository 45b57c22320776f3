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

// What parse pulls back out of a request, for comparison with the values that went in.
struct Parsed
{
    bool wellFormed = false;
    // Item names and values are collected in document order, so their lists line up index by
    // index.
    QStringList itemNames;
    QStringList itemValues;
    QString password;
    QString oldPassword;
    QString newPassword;
    QString newPasswordRepeat;
    // Holds namespace URI and local name joined by "|", to prove the operation element sits in the
    // right namespace.
    QString operation;
    QString sessionId;
    QString pesel;
};

// Reads a request back with Qt's conforming reader (namespaces resolved, references decoded).
Parsed parse(const QString &text)
{
    // name() is the local name, so prefixes are ignored, and readElementText returns decoded text.
    // An unmatched start element is skipped and scanning continues.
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
        else if (name == u"oldPassword")
            parsed.oldPassword = xml.readElementText();
        else if (name == u"newPassword")
            parsed.newPassword = xml.readElementText();
        else if (name == u"newPasswordRepeat")
            parsed.newPasswordRepeat = xml.readElementText();
        else if (name == u"changePassword")
            parsed.operation = xml.namespaceUri().toString() + u'|' + name.toString();
        else if (name == u"session")
            parsed.sessionId = xml.attributes().value(u"id"_s).toString();
        else if (name == u"numer_pesel")
            parsed.pesel = xml.readElementText();
    }
    // hasError covers both malformed markup and a document that ends early.
    parsed.wellFormed = !xml.hasError();
    return parsed;
}

// Fills the login template the way the client does. Values are text-escaped and the branch is
// zero-padded to two digits, so 7 gives "07".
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
    // 16 branches times two login kinds give 32 rows.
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
        // Called without a secret, so no one-time code item appears.
        QVERIFY(client.Login(u"jan"_s, u"tajne"_s, u"123"_s, lekarz, quint8(branch)));
        QCOMPARE(state.sent.size(), 1);
        QCOMPARE(state.sent[0].url, u"https://ewus.test/ws-broker-server-ewus/services/Auth"_s);

        const QString text = state.sent[0].body;
        QVERIFY(text.startsWith(u"<?xml version=\"1.0\"?><SOAP-ENV:Envelope "_s));
        // The request must be a single line.
        QVERIFY(!text.contains(u'\n') && !text.contains(u'\r'));
        const Parsed parsed = parse(text);
        QVERIFY(parsed.wellFormed);
        const QString domain = branch < 10 ? u"0"_s + QString::number(branch) : QString::number(branch);
        switch (branch) {
        // Only these branches send the type and identifier items, with SWD or LEK and the matching
        // identifier name. The rest send login and domain only.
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

    // The one-time code item always comes last: after the identifier for branch 12, and straight
    // after domain for branch 2.
    void totpItemComesLast()
    {
        const Parsed parsed = parse(filledLogin(true, 12, u"x"_s, true));
        QCOMPARE(parsed.itemNames, (QStringList{u"login"_s, u"domain"_s, u"type"_s, u"idntLek"_s, u"mfaTotp"_s}));
        QCOMPARE(parsed.itemValues.constLast(), u"287082"_s);
        QCOMPARE(parse(filledLogin(false, 2, u"x"_s, true)).itemNames,
                 (QStringList{u"login"_s, u"domain"_s, u"mfaTotp"_s}));
    }

    // The password holds markup characters, an entity and a placeholder. Each is escaped once,
    // "&amp;" becoming "&amp;amp;", and the placeholder is not expanded, so parsing returns
    // exactly what was typed.
    void specialCharactersArriveAsTyped()
    {
        const QString password = u"a&b<c>d\"e'f ${USERNAME} &amp;"_s;
        const QString text = filledLogin(false, 7, password);
        QVERIFY(text.contains(u"<password>a&amp;b&lt;c&gt;d\"e'f ${USERNAME} &amp;amp;</password>"_s));
        const Parsed parsed = parse(text);
        QVERIFY(parsed.wellFormed);
        QCOMPARE(parsed.password, password);
    }

    // Attribute escaping has to handle the quote and "&" in the session id, and parsing must give
    // the original id back in both the check and logout requests.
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

    // Version 2 stays exactly the request sent before version 5 existed.
    void checkVersion2Unchanged()
    {
        const QString v2 =
            u"<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            u"xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
            u"<SOAP-ENV:Header><session xmlns=\"http://xml.kamsoft.pl/ws/common\" id=\"${SESSION_ID}\"/>"
            u"<authToken xmlns=\"http://xml.kamsoft.pl/ws/common\" id=\"${TOKEN_ID}\"/></SOAP-ENV:Header>"
            u"<SOAP-ENV:Body><ns1:executeService xmlns:ns1=\"http://xml.kamsoft.pl/ws/broker\">"
            u"<location xmlns=\"http://xml.kamsoft.pl/ws/common\"><namespace>nfz.gov.pl/ws/broker/cwu</namespace>"
            u"<localname>checkCWU</localname><version>2.0</version><id>1</id></location>"
            u"<ns1:date/><ns1:payload><ns1:textload>"
            u"<ewus:status_cwu_pyt xmlns:ewus=\"https://ewus.nfz.gov.pl/ws/broker/ewus/status_cwu/v2\">"
            u"<ewus:numer_pesel>${PESEL}</ewus:numer_pesel><ewus:system_swiad nazwa=\"eWUS\" wersja=\"2012.07.1.0\"/>"
            u"</ewus:status_cwu_pyt></ns1:textload></ns1:payload></ns1:executeService></SOAP-ENV:Body>"
            u"</SOAP-ENV:Envelope>"_s;
        // The default version is version 2.
        QCOMPARE(CheckTemplate(), v2);
        QCOMPARE(CheckTemplate(2), v2);
        // Version 5 differs from version 2 only in the version element and the question's
        // namespace.
        QString v5 = v2;
        v5.replace(u"<version>2.0</version>"_s, u"<version>5.0</version>"_s);
        v5.replace(u"status_cwu/v2"_s, u"status_cwu/v5"_s);
        QCOMPARE(CheckTemplate(5), v5);
    }

    void changePasswordRequest_data()
    {
        QTest::addColumn<bool>("lekarz");
        QTest::addColumn<int>("branch");
        QTest::addColumn<bool>("totp");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("branch 3 provider") << false << 3 << false << QStringList{u"login"_s, u"domain"_s};
        QTest::newRow("branch 12 doctor, MFA")
            << true << 12 << true << QStringList{u"login"_s, u"domain"_s, u"type"_s, u"idntLek"_s, u"mfaTotp"_s};
        QTest::newRow("branch 1 provider")
            << false << 1 << false << QStringList{u"login"_s, u"domain"_s, u"type"_s, u"idntSwd"_s};
    }

    // The login items of a login, the old password and the new one twice, each escaped.
    void changePasswordRequest()
    {
        QFETCH(bool, lekarz);
        QFETCH(int, branch);
        QFETCH(bool, totp);
        QFETCH(QStringList, items);
        // The old password holds another field's placeholder, which must come out literally and
        // not be replaced by the new password.
        const QString stare = u"st&a<r>e\"${NEW_PASSWORD}"_s;
        const QString nowe = u"N&o<w>e\"1 &amp;"_s;
        const std::map<QString, QString> values{{u"USERNAME"_s, EscapeForText(u"jan"_s)},
                                                {u"DOMAIN"_s, u"%1"_s.arg(branch, 2, 10, QChar(u'0'))},
                                                {u"IDNT"_s, EscapeForText(u"123"_s)},
                                                {u"PASSWORD"_s, EscapeForText(stare)},
                                                {u"NEW_PASSWORD"_s, EscapeForText(nowe)},
                                                {u"TOTP"_s, u"287082"_s}};
        const QString text = FillTemplate(ChangePasswordTemplate(lekarz, branch, totp), values);
        QVERIFY(text.startsWith(u"<?xml version=\"1.0\"?><SOAP-ENV:Envelope "_s));
        // The change is sent without a session header.
        QVERIFY(!text.contains(u"<SOAP-ENV:Header>"_s));
        QVERIFY(text.contains(u"<oldPassword>st&amp;a&lt;r&gt;e\"${NEW_PASSWORD}</oldPassword>"_s));
        const Parsed parsed = parse(text);
        QVERIFY(parsed.wellFormed);
        QCOMPARE(parsed.operation, u"http://xml.kamsoft.pl/ws/kaas/login_types|changePassword"_s);
        QCOMPARE(parsed.itemNames, items);
        QCOMPARE(parsed.oldPassword, stare);
        QCOMPARE(parsed.newPassword, nowe);
        QCOMPARE(parsed.newPasswordRepeat, nowe);
        // The change request has no plain password element, only the old and new ones.
        QCOMPARE(parsed.password, QString());
    }

    // Substituted values are not scanned again, so "${B}" from A survives. An unknown key and an
    // unterminated "${" are left as written.
    void fillIsOnePass()
    {
        const std::map<QString, QString> values{{u"A"_s, u"${B}"_s}, {u"B"_s, u"b"_s}};
        QCOMPARE(FillTemplate(u"${A}-${B}-${C}-${"_s, values), u"${B}-b-${C}-${"_s);
        QCOMPARE(FillTemplate(u"${A}${A}"_s, values), u"${B}${B}"_s);
    }
};

PELMORA_TEST(TestRequests)
#include "tst_requests.moc"
