// SPDX-License-Identifier: MIT
#include <QTest>

#include "config/konfigpola.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

class TestKonfigPola final : public QObject
{
    Q_OBJECT

private slots:
    // The table from PolaKonfiguracji is walked once: names records the table order of every
    // field, and secret keeps, in the same order, only the fields whose Tajne flag is set.
    void fileOrder()
    {
        QStringList names;
        QStringList secret;
        for (const TKonfigPole &pole : PolaKonfiguracji()) {
            names.append(pole.Nazwa);
            if (pole.Tajne)
                secret.append(pole.Nazwa);
        }
        // The expected list fixes all 22 fields in table order, so adding, removing or moving a
        // field in the table must be mirrored here.
        QCOMPARE(names,
                 QStringList({u"HasloCfg"_s,    u"SW_Nazwa"_s, u"Login"_s,       u"Pass"_s,      u"SW_ID"_s,
                              u"Oddzial"_s,     u"Lekarz"_s,   u"UploadDest"_s,  u"ftp_Host"_s,  u"ftp_Port"_s,
                              u"ftp_User"_s,    u"ftp_Pass"_s, u"ftp_Passive"_s, u"ftp_SSL"_s,   u"http_Adres"_s,
                              u"srv_Aktywny"_s, u"srv_Port"_s, u"srv_Haslo"_s,   u"srv_Minim"_s, u"srv_WymParam"_s,
                              u"MFA_Sekret"_s,  u"CWU_Wersja"_s}));
        // Exactly five fields are marked secret; a field that gains or loses the Tajne flag
        // changes this list.
        QCOMPARE(secret, QStringList({u"HasloCfg"_s, u"Pass"_s, u"ftp_Pass"_s, u"srv_Haslo"_s, u"MFA_Sekret"_s}));
    }

    void findIgnoresCase()
    {
        // Lookup ignores case and returns the table entry itself, so the stored spelling comes
        // back ("ftp_port" finds "ftp_Port"); unknown and empty names give nullptr.
        QCOMPARE(ZnajdzPole(u"ftp_port")->Nazwa, QLatin1StringView("ftp_Port"));
        QCOMPARE(ZnajdzPole(u"MFA_SEKRET")->Nazwa, QLatin1StringView("MFA_Sekret"));
        QCOMPARE(ZnajdzPole(u"ftp_Zapisz"), nullptr);
        QCOMPARE(ZnajdzPole(u""), nullptr);
    }

    void defaults()
    {
        // A default-constructed TKonfig read back through WartoscPola gives the textual defaults:
        // booleans as T or F, numbers in decimal, text fields empty.
        const TKonfig k;
        QStringList values;
        for (const TKonfigPole &pole : PolaKonfiguracji())
            values.append(QLatin1StringView(pole.Nazwa) + u'=' + WartoscPola(k, pole));
        // Each pair is name=value and pairs are joined by one space, e.g. "ftp_Port=21" and
        // "ftp_Passive=T".
        QCOMPARE(values.join(u' '), u"HasloCfg= SW_Nazwa= Login= Pass= SW_ID= Oddzial=1 Lekarz=F UploadDest=0 "
                                    u"ftp_Host= ftp_Port=21 ftp_User= ftp_Pass= ftp_Passive=T ftp_SSL=F "
                                    u"http_Adres= srv_Aktywny=F srv_Port=80 srv_Haslo= srv_Minim=F "
                                    u"srv_WymParam=F MFA_Sekret= CWU_Wersja=2"_s);
    }

    // Each row gives a field, the input text, the expected return of UstawPole, and the text
    // WartoscPola reads back afterwards; where UstawPole returns false the default stays.
    void setFromText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("stored");
        // Text fields are stored verbatim, leading and trailing spaces and the ampersand included.
        QTest::newRow("text") << u"Login"_s << u" a&b "_s << true << u" a&b "_s;
        // Booleans accept t, f, true and false in any case and store T or F; "yes", "1" and a
        // leading space are refused.
        QTest::newRow("bool t") << u"Lekarz"_s << u"t"_s << true << u"T"_s;
        QTest::newRow("bool TRUE") << u"srv_Minim"_s << u"TRUE"_s << true << u"T"_s;
        QTest::newRow("bool false") << u"ftp_Passive"_s << u"false"_s << true << u"F"_s;
        QTest::newRow("bool yes") << u"Lekarz"_s << u"yes"_s << false << u"F"_s;
        QTest::newRow("bool 1") << u"Lekarz"_s << u"1"_s << false << u"F"_s;
        QTest::newRow("bool spaced") << u"Lekarz"_s << u" T"_s << false << u"F"_s;
        // Ports accept 0 to 65535; a sign alone, trailing letters, an empty string, a negative
        // value and a digit string beyond integer range are refused and leave 80.
        QTest::newRow("port") << u"srv_Port"_s << u"8080"_s << true << u"8080"_s;
        QTest::newRow("port 0") << u"ftp_Port"_s << u"0"_s << true << u"0"_s;
        QTest::newRow("port too big") << u"srv_Port"_s << u"65536"_s << false << u"80"_s;
        QTest::newRow("port negative") << u"srv_Port"_s << u"-1"_s << false << u"80"_s;
        QTest::newRow("port empty") << u"srv_Port"_s << u""_s << false << u"80"_s;
        QTest::newRow("port sign only") << u"srv_Port"_s << u"+"_s << false << u"80"_s;
        QTest::newRow("port letters") << u"srv_Port"_s << u"80a"_s << false << u"80"_s;
        QTest::newRow("port huge") << u"srv_Port"_s << u"99999999999999999999"_s << false << u"80"_s;
        // Oddzial accepts a leading plus; per these rows 0 reads back as 1 and 200 as 16, while
        // 256 is refused and the default 1 stays.
        QTest::newRow("oddzial 0") << u"Oddzial"_s << u"0"_s << true << u"1"_s;
        // CWU_Wersja accepts only 2 and 5; 3, 0 and "v5" are refused and the default 2 stays.
        QTest::newRow("version 5") << u"CWU_Wersja"_s << u"5"_s << true << u"5"_s;
        QTest::newRow("version 2") << u"CWU_Wersja"_s << u"2"_s << true << u"2"_s;
        QTest::newRow("version 3") << u"CWU_Wersja"_s << u"3"_s << false << u"2"_s;
        QTest::newRow("version 0") << u"CWU_Wersja"_s << u"0"_s << false << u"2"_s;
        QTest::newRow("version v5") << u"CWU_Wersja"_s << u"v5"_s << false << u"2"_s;
        QTest::newRow("oddzial 9") << u"Oddzial"_s << u"+9"_s << true << u"9"_s;
        QTest::newRow("oddzial 200") << u"Oddzial"_s << u"200"_s << true << u"16"_s;
        QTest::newRow("oddzial 256") << u"Oddzial"_s << u"256"_s << false << u"1"_s;
        // UploadDest takes a numeric code, not a name: 2 is accepted, while 3 and "FTP" are
        // refused and leave 0.
        QTest::newRow("upload 2") << u"UploadDest"_s << u"2"_s << true << u"2"_s;
        QTest::newRow("upload 3") << u"UploadDest"_s << u"3"_s << false << u"0"_s;
        QTest::newRow("upload name") << u"UploadDest"_s << u"FTP"_s << false << u"0"_s;
    }

    void setFromText()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, stored);
        // A fresh TKonfig per row means the read-back reflects only this row's input on top of the
        // defaults.
        TKonfig k;
        const TKonfigPole *pole = ZnajdzPole(field);
        // Stops the row before *pole would dereference nullptr if a row names an unknown field.
        QVERIFY(pole != nullptr);
        QCOMPARE(UstawPole(k, *pole, text), ok);
        QCOMPARE(WartoscPola(k, *pole), stored);
    }
};

PELMORA_TEST(TestKonfigPola)
#include "tst_konfigpola.moc"
