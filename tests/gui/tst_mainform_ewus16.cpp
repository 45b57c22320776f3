// SPDX-License-Identifier: MIT
// The main window's result box with the additional informations of check version 5, against
// ewus-sim: the lines under the message, markup shown as text, the box growing with them and a
// runaway answer kept to a few lines.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "ewus/ewusexchange.h"
#include "ewus/qx_ewus.h"
#include "gui/dialogs.h"
#include "gui/mainform.h"
#include "gui/qxstorageokna.h"
#include "gui/skalaformy.h"
#include "oknonasymulatorze.h"
#include "screenshot.h"
#include "storage/qxdatastoragexml.h"
#include "storage/wspolnyxml.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// The exact text the result box must show for the UKR information of the simulator's test
// patients; rows "one (UKR)" and "two" append it after the name line.
const auto kUkr = u"UKR: Pacjent posiada uprawnienie do świadczeń opieki zdrowotnej na mocy Ustawy z dnia 12 marca "
                  "2022 r. o pomocy obywatelom Ukrainy w związku z konfliktem zbrojnym na terytorium tego państwa"_s;

// Starts from the demo configuration and changes only the check version; the rows pass 5 or 2,
// which fit the narrowing cast to std::uint8_t.
TKonfig konfiguracja(int wersja)
{
    TKonfig k = test::KonfiguracjaDemo();
    k.CWU_Wersja = static_cast<std::uint8_t>(wersja);
    return k;
}

// A real version-5 answer (two informations) with its list replaced by n informations, each
// with a long text carrying markup.
QByteArray odpowiedzZInformacjami(int n)
{
    // On a missing file, or one without the information list, the function returns an empty array,
    // and runawayAnswerKeptToAFewLines then fails at its isEmpty check.
    QFile wzor(QDir(QStringLiteral(PELMORA_PEERS_DIR)).filePath(u"../../ewus/data/check_v5_two_infos.xml"_s));
    if (!wzor.open(QIODevice::ReadOnly))
        return {};
    QString tekst = QString::fromUtf8(wzor.readAll());
    // Only the first opening tag and the first closing tag are searched; the replace covers the
    // span from the opening tag up to, but not including, the closing tag, so the original closing
    // tag stays and closes the new list.
    const qsizetype od = tekst.indexOf(u"<ns2:informacje_dodatkowe>"_s);
    const QString koniec = u"</ns2:informacje_dodatkowe>"_s;
    const qsizetype doo = tekst.indexOf(koniec);
    if (od < 0 || doo < 0)
        return {};
    // The values are written with entities, so the parsed value of information 0 is "<b>0</b> "
    // followed by 1200 x characters, and from index 5 on only 10 x characters.
    QString lista = u"<ns2:informacje_dodatkowe>"_s;
    // Long texts for the first ones only: the whole answer stays within the size a reply may have.
    for (int i = 0; i < n; ++i)
        lista += u"<ns2:informacja kod=\"K%1\" poziom=\"I\" wartosc=\"&lt;b&gt;%1&lt;/b&gt; %2\"/>"_s.arg(i).arg(
            QString(i < 5 ? 1200 : 10, u'x'));
    tekst.replace(od, doo - od, lista);
    return tekst.toUtf8();
}

} // namespace

// Each test starts the simulator service with one test account and a demo configuration of the
// chosen check version, then works on the shown main window.
class TestMainFormInformacje final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    pelmora::test::OknoNaSymulatorze m_f;

    // The test account option always comes first; extra simulator options, such as the fault and
    // body-file pair of the runaway test, are appended after it.
    TMainForm *okno(int wersja, const QStringList &opcjeSim = {})
    {
        m_f.uruchomSerwis(QStringList{u"--account=TEST1:haslo:1:SWD:123456789"_s} + opcjeSim, konfiguracja(wersja),
                          m_home.path());
        return m_f.pokazOkno();
    }

    static bool sprawdz(TMainForm *w, const QString &pesel)
    {
        return pelmora::test::OknoNaSymulatorze::sprawdz(w, pesel);
    }

    // The box shows its whole text: its height holds the wrapped lines.
    static bool calyTekst(const QLabel *l) { return l->height() >= l->heightForWidth(l->width()); }

private slots:
    // Every message box is answered with Ok through the hook, so no modal box can stop a check
    // waiting for input.
    void init()
    {
        QVERIFY(m_home.isValid());
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(m_home.filePath(u"pelmora.xml"_s)));
        UruchomUslugiOkien();
        GlobalnaSkalaFormy().SetSkala(100);
        setMessageBoxHook([](const MessageBoxRequest &) { return QMessageBox::Ok; });
    }

    // The hook and scale are reset and the window is closed while the shared storage still exists;
    // auto-save is switched off before that storage is released.
    void cleanup()
    {
        setMessageBoxHook({});
        GlobalnaSkalaFormy().SetSkala(100);
        m_f.zamknij();
        WspolnyXML().SetAutoZapis(false);
        UstawWspolnyXML(nullptr);
    }

    // Columns are the check version, the PESEL asked, the exact box text and whether box and
    // window must grow. The version 2 row asks for the same UKR patient as row "one (UKR)" but
    // expects no information line.
    void informationsUnderTheResult_data()
    {
        QTest::addColumn<int>("wersja");
        QTest::addColumn<QString>("pesel");
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<bool>("wyzszy");
        QTest::newRow("none") << 5 << u"79060804378"_s
                              << u"eWUŚ: [PESEL 79060804378]\nNazwiskoTAK ImięTAK - UBEZPIECZONY"_s << false;
        QTest::newRow("one (UKR)") << 5 << u"03070665355"_s
                                   << u"eWUŚ: [PESEL 03070665355]\nNazwiskoUKR ImięUKR - UBEZPIECZONY\n"_s + kUkr
                                   << true;
        QTest::newRow("two") << 5 << u"02082642235"_s
                             << u"eWUŚ: [PESEL 02082642235]\nNazwiskoUKR ImięUKR - UBEZPIECZONY\n"_s + kUkr +
                                    u"\nIZOLACJA DOMOWA: Pacjent podlega izolacji domowej do dnia 23-02-2025"_s
                             << true;
        QTest::newRow("markup and control characters as text")
            << 5 << u"44051401359"_s
            << u"eWUŚ: [PESEL 44051401359]\nŻółć & <Gęślą> \"Jaźń\" Łucja - UBEZPIECZONY\n"
               "<b>UKR</b>: a & \"b\"   [31m<i>c</i>"_s
            << false;
        QTest::newRow("version 2 asks without them")
            << 2 << u"03070665355"_s << u"eWUŚ: [PESEL 03070665355]\nNazwiskoUKR ImięUKR - UBEZPIECZONY"_s << false;
    }

    // The plain patient is checked first to record the usual box and window heights, then the
    // row's patient, then the field is cleared and the plain patient checked again to prove both
    // heights return.
    void informationsUnderTheResult()
    {
        QFETCH(int, wersja);
        QFETCH(QString, pesel);
        QFETCH(QString, tekst);
        QFETCH(bool, wyzszy);
        TMainForm *w = okno(wersja);
        // The usual height: a result without informations.
        QVERIFY(sprawdz(w, u"79060804378"_s));
        const int wysokoscBoksu = w->leWUSInfo->height();
        // The window's height settles after the layout reacts, so QTRY waits until it equals its
        // size hint before the height is recorded.
        QTRY_COMPARE(w->height(), w->sizeHint().height());
        const int wysokoscOkna = w->height();

        QVERIFY(sprawdz(w, pesel));
        QVERIFY(w->leWUSInfo->isVisible());
        QCOMPARE(w->leWUSInfo->text(), tekst);
        // Plain text format is what makes the markup row show its tags, ampersands and quotes
        // literally.
        QCOMPARE(w->leWUSInfo->textFormat(), Qt::PlainText);
        // Every row is an insured answer, so each expects the green (0, 128, 0) background.
        QCOMPARE(w->leWUSInfo->palette().color(QPalette::Window), QColor(0, 128, 0));
        QVERIFY(calyTekst(w->leWUSInfo));
        // The box and the window follow the content: taller for the lines under the message only.
        QCOMPARE(w->leWUSInfo->height() > wysokoscBoksu, wyzszy);
        QTRY_COMPARE(w->height(), w->sizeHint().height());
        QCOMPARE(w->height() > wysokoscOkna, wyzszy);
        if (pesel == u"03070665355"_s && wersja == 5)
            pelmora::test::saveScreenshot(w, u"mainform_ukr"_s);

        // A plain answer brings them back to their usual height.
        w->ePesel->setText(u"7"_s);
        QVERIFY(!w->leWUSInfo->isVisible());
        QVERIFY(sprawdz(w, u"79060804378"_s));
        QCOMPARE(w->leWUSInfo->height(), wysokoscBoksu);
        QTRY_COMPARE(w->height(), wysokoscOkna);
    }

    // The scale changes to 150 after the window is shown. A plain result must then be exactly as
    // tall as the leWUSPomoc box at that scale, and a two-information result must still show all
    // its wrapped lines.
    void plainResultKeepsTheScaledHeight()
    {
        TMainForm *w = okno(5);
        GlobalnaSkalaFormy().SetSkala(150);
        const int pomoc = w->leWUSPomoc->height();
        QVERIFY(sprawdz(w, u"79060804378"_s));
        QCOMPARE(w->leWUSInfo->height(), pomoc);
        QVERIFY(sprawdz(w, u"02082642235"_s));
        QVERIFY(calyTekst(w->leWUSInfo));
        GlobalnaSkalaFormy().SetSkala(100);
    }

    // Ten thousand informations go into a temporary file that the simulator, started with the
    // fault option and the body-file option, serves as its answer.
    void runawayAnswerKeptToAFewLines()
    {
        const QByteArray odpowiedz = odpowiedzZInformacjami(10000);
        QVERIFY(!odpowiedz.isEmpty());
        QTemporaryDir dir;
        QFile plik(dir.filePath(u"odpowiedz.xml"_s));
        QVERIFY(plik.open(QIODevice::WriteOnly));
        plik.write(odpowiedz);
        plik.close();
        TMainForm *w = okno(5, {u"--fault-on=broker"_s, u"--body-file="_s + plik.fileName()});
        QVERIFY(sprawdz(w, u"02082642235"_s));

        const QStringList linie = w->leWUSInfo->text().split(u'\n');
        // Expected lines: the PESEL line, the name line, kInformacjiWOknie information lines and
        // one summary line, so 2 + kInformacjiWOknie + 1.
        QCOMPARE(linie.size(), 2 + TMainForm::kInformacjiWOknie + 1);
        QCOMPARE(linie.at(1), u"NazwiskoUKR ImięUKR - UBEZPIECZONY"_s);
        for (int i = 0; i < TMainForm::kInformacjiWOknie; ++i) {
            const QString &linia = linie.at(2 + i);
            // Each shown line is "K<i>: " plus the value cut to kDlugoscInformacjiWOknie
            // characters ending in the ellipsis U+2026; the markup of the value stays as literal
            // text.
            QVERIFY2(linia.startsWith(u"K%1: <b>%1</b> xxx"_s.arg(i)), qPrintable(linia.left(40)));
            QVERIFY(linia.endsWith(QChar(0x2026)));
            QCOMPARE(linia.size(), u"K0: "_s.size() + TMainForm::kDlugoscInformacjiWOknie);
        }
        // The summary counts the informations left out: 10000 minus the ones shown.
        QCOMPARE(linie.constLast(), u"(pominięto dalsze informacje: %1)"_s.arg(10000 - TMainForm::kInformacjiWOknie));
        QVERIFY(calyTekst(w->leWUSInfo));
        // Still a window for a small screen.
        QVERIFY2(w->height() < 700, qPrintable(QString::number(w->height())));
    }
};

PELMORA_TEST(TestMainFormInformacje)

#include "tst_mainform_ewus16.moc"
