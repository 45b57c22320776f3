// SPDX-License-Identifier: MIT
#include <QTest>

#include "entitlement/checkresult.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

// Registers TKolorRGB with the meta-type system so it can be a QTest data column and be read back
// with QFETCH.
Q_DECLARE_METATYPE(pelmora::TKolorRGB)

class TestCheckResult final : public QObject
{
    Q_OBJECT

private slots:
    void clearedRecordReadsAsError()
    {
        TeWUS_SprawdzPeselData d;
        d.Pesel = u"44051401359"_s;
        d.DanePacjenta = {dcrOK, u"Jan"_s, u"Kowalski"_s, u"44051401359"_s, {}, 0};
        d.LoginErr = true;
        d.LoginErrMsg = u"x"_s;
        // After Czysc the patient data reads as dcrBlad with empty names and PESEL, so a cleared
        // record never looks like a successful check.
        d.Czysc();
        QVERIFY(d.Pesel.isEmpty() && d.LoginErrMsg.isEmpty() && !d.LoginErr);
        QCOMPARE(d.DanePacjenta.res, dcrBlad);
        QVERIFY(d.DanePacjenta.imie.isEmpty() && d.DanePacjenta.nazwisko.isEmpty() && d.DanePacjenta.pesel.isEmpty());

        // On the desktop the header and body are joined by "\r", and the error result gets a black
        // background.
        const TKomunikatWyniku k = ZbudujKomunikat(u"44051401359"_s, d, TLamanieLinii::Pulpit);
        QCOMPARE(k.Tekst, u"eWUŚ: [PESEL 44051401359]\rBłąd podczas odczytu danych z systemu."_s);
        QCOMPARE(k.KolorTla, kKolorCzarny);
    }

    void messages_data()
    {
        QTest::addColumn<int>("res");
        QTest::addColumn<QString>("returnedPesel");
        QTest::addColumn<QString>("body");
        QTest::addColumn<TKolorRGB>("background");

        // Backgrounds per result: green (0, 128, 0) for insured, red for not insured and not in
        // CWU, black for an error.
        QTest::newRow("not in CWU") << int(dcrBrakWCWU) << u"44051401359"_s << u"Brak pacjenta w CWU!"_s
                                    << TKolorRGB{255, 0, 0};
        QTest::newRow("insured man") << int(dcrOK) << u"44051401359"_s << u"Kowalska-Nowak Jan Maria - UBEZPIECZONY"_s
                                     << TKolorRGB{0, 128, 0};
        // Only the PESEL returned by the service decides between the UBEZPIECZONY and UBEZPIECZONA
        // endings; a missing or malformed one falls back to UBEZPIECZONY.
        QTest::newRow("insured woman") << int(dcrOK) << u"44051401328"_s << u"Kowalska-Nowak Jan Maria - UBEZPIECZONA"_s
                                       << TKolorRGB{0, 128, 0};
        QTest::newRow("no returned PESEL")
            << int(dcrOK) << QString() << u"Kowalska-Nowak Jan Maria - UBEZPIECZONY"_s << TKolorRGB{0, 128, 0};
        QTest::newRow("malformed returned PESEL")
            << int(dcrOK) << u"4405140132x"_s << u"Kowalska-Nowak Jan Maria - UBEZPIECZONY"_s << TKolorRGB{0, 128, 0};
        QTest::newRow("not insured") << int(dcrNieUbezpieczony) << u"44051401359"_s
                                     << u"Kowalska-Nowak Jan Maria - Brak ubezpieczenia!!!"_s << TKolorRGB{255, 0, 0};
        QTest::newRow("error") << int(dcrBlad) << u"44051401359"_s << u"Błąd podczas odczytu danych z systemu."_s
                               << TKolorRGB{0, 0, 0};
    }

    void messages()
    {
        QFETCH(int, res);
        QFETCH(QString, returnedPesel);
        QFETCH(QString, body);
        QFETCH(TKolorRGB, background);

        TeWUS_SprawdzPeselData d;
        d.Pesel = u"02070803628"_s;
        // The message puts nazwisko before imie, as in "Kowalska-Nowak Jan Maria"; the trailing
        // two values leave the information list empty and the skipped count zero.
        d.DanePacjenta = {static_cast<TDataCheckRes>(res), u"Jan Maria"_s, u"Kowalska-Nowak"_s, returnedPesel, {}, 0};

        // The bracket always shows the PESEL as typed, not the returned one.
        const TKomunikatWyniku desk = ZbudujKomunikat(u"02070803628"_s, d, TLamanieLinii::Pulpit);
        QVERIFY(!desk.LoginErr);
        QCOMPARE(desk.Tekst, u"eWUŚ: [PESEL 02070803628]\r"_s + body);
        // The text colour is white in every row; only the background follows the result.
        QCOMPARE(desk.KolorTekstu, kKolorBialy);
        QCOMPARE(desk.KolorTla, background);

        const TKomunikatWyniku web = ZbudujKomunikat(u"02070803628"_s, d, TLamanieLinii::Web);
        // The web layout differs from the desktop only in using "<br>" as the line break; the
        // colours are the same.
        QCOMPARE(web.Tekst, u"eWUŚ: [PESEL 02070803628]<br>"_s + body);
        QCOMPARE(web.KolorTla, background);
    }

    void webEscapesServiceTexts()
    {
        TeWUS_SprawdzPeselData d;
        d.DanePacjenta = {dcrNieUbezpieczony, u"<script>alert(1)</script>"_s, u"O'Brien & \"Syn\""_s, QString(), {}, 0};
        const TKomunikatWyniku web = ZbudujKomunikat(u"44051401359"_s, d, TLamanieLinii::Web);
        // On the web &, <, > and " become entities while the apostrophe is left as is; the surname
        // again comes first.
        QCOMPARE(web.Tekst, u"eWUŚ: [PESEL 44051401359]<br>O'Brien &amp; &quot;Syn&quot; "
                            u"&lt;script&gt;alert(1)&lt;/script&gt; - Brak ubezpieczenia!!!"_s);
        // The desktop shows the names as sent, and placeholders in them are not expanded.
        d.DanePacjenta.imie = u"%1 %2"_s;
        const TKomunikatWyniku desk = ZbudujKomunikat(u"44051401359"_s, d, TLamanieLinii::Pulpit);
        QCOMPARE(desk.Tekst, u"eWUŚ: [PESEL 44051401359]\rO'Brien & \"Syn\" %1 %2 - Brak ubezpieczenia!!!"_s);
    }

    // Additional informations follow the message, one line each, escaped on the web.
    void informationLines()
    {
        TeWUS_SprawdzPeselData d;
        d.Czysc();
        d.DanePacjenta.res = dcrOK;
        d.DanePacjenta.nazwisko = u"Nowak"_s;
        d.DanePacjenta.imie = u"Jan"_s;
        const QString base = u"eWUŚ: [PESEL 79060804378]\rNowak Jan - UBEZPIECZONY"_s;
        QCOMPARE(ZbudujKomunikat(u"79060804378"_s, d, TLamanieLinii::Pulpit).Tekst, base);

        // An entry with a code prints as "code: text" and one without a code as the text alone;
        // the middle value ("I", "O") does not appear in the output.
        d.DanePacjenta.informacje = {{u"UKR"_s, u"I"_s, u"Pacjent <b>&</b>"_s}, {QString(), u"O"_s, u"bez kodu"_s}};
        d.DanePacjenta.informacjePominiete = 3;
        // A nonzero informacjePominiete adds a closing line with the count; on the web each
        // information text is escaped like the names.
        QCOMPARE(ZbudujKomunikat(u"79060804378"_s, d, TLamanieLinii::Pulpit).Tekst,
                 base + u"\rUKR: Pacjent <b>&</b>\rbez kodu\r(pominięto dalsze informacje: 3)"_s);
        QCOMPARE(ZbudujKomunikat(u"79060804378"_s, d, TLamanieLinii::Web).Tekst,
                 u"eWUŚ: [PESEL 79060804378]<br>Nowak Jan - UBEZPIECZONY<br>UKR: Pacjent &lt;b&gt;&amp;&lt;/b&gt;"
                 u"<br>bez kodu<br>(pominięto dalsze informacje: 3)"_s);
        // DanePacjenta.Czysc also empties the information list and zeroes the skipped count.
        d.DanePacjenta.Czysc();
        QVERIFY(d.DanePacjenta.informacje.isEmpty() && d.DanePacjenta.informacjePominiete == 0);
    }

    // Whatever the layout, a login failure yields only the flag and the message, and Tekst stays
    // empty.
    void loginFailureCarriesOnlyTheError()
    {
        TeWUS_SprawdzPeselData d;
        d.LoginErr = true;
        d.LoginErrMsg = u"Błąd logowania"_s;
        for (const TLamanieLinii how : {TLamanieLinii::Pulpit, TLamanieLinii::Web}) {
            const TKomunikatWyniku k = ZbudujKomunikat(u"44051401359"_s, d, how);
            QVERIFY(k.LoginErr);
            QCOMPARE(k.LoginErrMsg, u"Błąd logowania"_s);
            QVERIFY(k.Tekst.isEmpty());
        }
    }

    void infoColours()
    {
        // KolorInfoPesel maps true to blue and false to red.
        QCOMPARE(KolorInfoPesel(true), (TKolorRGB{0, 0, 255}));
        QCOMPARE(KolorInfoPesel(false), (TKolorRGB{255, 0, 0}));
    }

    void lostConfirmationMessage()
    {
        TeWUS_SprawdzPeselData d;
        d.Czysc();
        // With no folder and no reason recorded, there is no message.
        QVERIFY(KomunikatNiezapisanegoPotwierdzenia(d).isEmpty());
        d.NiezapisaneFolder = u"/dom/eWUS_Potwierdzenia"_s;
        d.NiezapisanePowod = u"No space left on device"_s;
        const QString tekst = u"Nie udało się zapisać potwierdzenia sprawdzenia w folderze „/dom/eWUS_Potwierdzenia”: "
                              "No space left on device. Odpowiedź eWUŚ nie została zachowana."_s;
        QCOMPARE(KomunikatNiezapisanegoPotwierdzenia(d), tekst);
        // A reason that already ends in a full stop gives the same text as one without.
        d.NiezapisanePowod = u"No space left on device."_s; // no double full stop
        QCOMPARE(KomunikatNiezapisanegoPotwierdzenia(d), tekst);
        // Czysc also clears the folder and reason of an unsaved confirmation.
        d.Czysc();
        QVERIFY(d.NiezapisaneFolder.isEmpty() && d.NiezapisanePowod.isEmpty());
    }
};

PELMORA_TEST(TestCheckResult)
#include "tst_checkresult.moc"
