// SPDX-License-Identifier: MIT
// The eWUŚ password change from the desktop against ewus-sim: the rules checked before sending,
// the change window, the offer after an expired-password login, the warning before expiry and
// the way in through the menu and the configuration dialog.
#include <functional>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "ewus/ewusexchange.h"
#include "ewus/qx_ewus.h"
#include "gui/dialogs.h"
#include "gui/konfigeditform.h"
#include "gui/mainform.h"
#include "gui/qxstorageokna.h"
#include "gui/skalaformy.h"
#include "gui/zmianahasla.h"
#include "oknonasymulatorze.h"
#include "screenshot.h"
#include "storage/qxdatastoragexml.h"
#include "storage/wspolnyxml.h"
#include "testrunner.h"
#include "xml/xmlnode.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// The old password holds '&' and '<' and the new one '"', '>' and '&', so each request that
// carries either of them has to get XML escaping right; the simulator account in serwis() is
// created with kStare.
const auto kStare = u"Stare-Haslo1&<"_s;
const auto kNowe = u"Nowe\"Haslo2>&"_s;
// PESEL checked throughout; after a working login the simulator reports it as insured, as the
// leWUSInfo text expected in expiredPasswordChangedFromThePrompt shows.
const auto kUbezpieczony = u"79060804378"_s;
// Text of the information box after a successful change; failedSaveIsReported expects its error
// box to begin with this same text.
const auto kOdpowiedz = u"Hasło zostało zmienione. Zmiana zostanie zatwierdzona po powtórnym zalogowaniu operatora."_s;

// Demo configuration with the given password; the default kStare matches the simulator account, so
// checks log in unless a test passes something else.
TKonfig konfiguracja(const QString &haslo = kStare)
{
    return test::KonfiguracjaDemo(haslo);
}

// What the double was asked, in order: login, logout, check, changePassword.
QStringList rodzajeZapytan(const sim::SimProcess &sim)
{
    // Each logged request body is classified by substring, tried in order: a body with
    // "<changePassword" counts as change even if it also contains "<login", and a body matching
    // none of the three counts as check.
    QStringList out;
    for (const sim::LoggedRequest &r : sim.requests()) {
        out << (r.body.contains("<changePassword") ? u"change"_s
                : r.body.contains("<logout")       ? u"logout"_s
                : r.body.contains("<login")        ? u"login"_s
                                                   : u"check"_s);
    }
    return out;
}

using NaZmiane = pelmora::test::NaModalnym<TZmianaHaslaForm>;

// Fills the old, new and repeated password fields without submitting; callers click bbOK
// themselves.
void wypelnij(TZmianaHaslaForm *form, const QString &stare, const QString &nowe, const QString &powtorzone)
{
    form->eStare->setText(stare);
    form->eNowe->setText(nowe);
    form->eNowe2->setText(powtorzone);
}

} // namespace

// Each test function runs with PELMORA_HOME pointed at a temporary folder, a hook recording every
// message box, and the simulator fixture m_f, which cleanup closes.
class TestZmianaHasla final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // Value of PELMORA_HOME before init changed it, put back in cleanup.
    QByteArray m_staryHome;
    pelmora::test::OknoNaSymulatorze m_f;
    // Every message box the hook has seen since init, in the order shown.
    QList<MessageBoxRequest> m_boxes;
    // How the next question box is answered.
    QMessageBox::StandardButton m_odpowiedz = QMessageBox::Yes;

    // ewus-sim with the account TEST1 (password kStare, more options) and the service on it.
    TSerwisSprawdzania &serwis(const QStringList &opcjeSim = {}, const TKonfig &konfig = konfiguracja())
    {
        // The account option comes first, then the test's own simulator options; the service is
        // started with the temporary folder as its home.
        return m_f.uruchomSerwis(QStringList{u"--account=TEST1:"_s + kStare + u":1:SWD:123456789"_s} + opcjeSim, konfig,
                                 m_home.path());
    }

    // The service has to be started before the fixture shows the main window, since okno() calls
    // them in that order.
    TMainForm *okno(const QStringList &opcjeSim = {}, const TKonfig &konfig = konfiguracja())
    {
        serwis(opcjeSim, konfig);
        return m_f.pokazOkno();
    }

    static bool sprawdz(TMainForm *w, const QString &pesel)
    {
        return pelmora::test::OknoNaSymulatorze::sprawdz(w, pesel);
    }

    // Tests check whether this file exists to tell if anything was saved.
    QString plik() const { return TKonfig::PodajNazwePliku(); }

    // Boxes of one kind the hook has seen.
    QList<MessageBoxRequest> boxes(QMessageBox::Icon icon) const
    {
        // Keeps only boxes with the given icon, in the order they were shown.
        QList<MessageBoxRequest> out;
        for (const MessageBoxRequest &r : m_boxes) {
            if (r.icon == icon)
                out << r;
        }
        return out;
    }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        // The temporary folder is one member shared by all test functions, so its contents can
        // survive from an earlier test.
        m_staryHome = qgetenv("PELMORA_HOME");
        qputenv("PELMORA_HOME", m_home.path().toLocal8Bit());
        // Leftover config and pelmora.xml from an earlier test are removed so each test starts
        // without stored settings.
        QFile::remove(plik());
        QFile::remove(m_home.filePath(u"pelmora.xml"_s));
        // Shared XML storage backed by pelmora.xml in the temporary folder; cleanup releases it
        // again.
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(m_home.filePath(u"pelmora.xml"_s)));
        UruchomUslugiOkien();
        // Form scale is reset to 100 for each test.
        GlobalnaSkalaFormy().SetSkala(100);
        m_boxes.clear();
        m_odpowiedz = QMessageBox::Yes;
        // Each box is recorded; a box offering Yes is answered with m_odpowiedz and any other with
        // Ok. For example, with m_odpowiedz set to No the expired-password offer is declined.
        setMessageBoxHook([this](const MessageBoxRequest &r) {
            m_boxes << r;
            return r.buttons.testFlag(QMessageBox::Yes) ? m_odpowiedz : QMessageBox::Ok;
        });
    }

    void cleanup()
    {
        // Hooks are removed and the window closed before autosave is switched off and the shared
        // storage released; the environment variable is restored last.
        setMessageBoxHook({});
        setPasswordPromptHook({});
        m_f.zamknij();
        WspolnyXML().SetAutoZapis(false);
        UstawWspolnyXML(nullptr);
        qputenv("PELMORA_HOME", m_staryHome);
    }

    // Rows cover each message SprawdzNoweHaslo can give: "Abcdef1" has 7 characters,
    // "Zażółć-gęślą" has no digit but '-' counts as a special sign, a space does not count, a tab
    // gets its own message, and 3 + 5000 = 5003 characters exceed 4096.
    void rulesCheckedBeforeSending_data()
    {
        QTest::addColumn<QString>("stare");
        QTest::addColumn<QString>("nowe");
        QTest::addColumn<QString>("powtorzone");
        QTest::addColumn<QString>("problem");
        const QString zasady = u"Nowe hasło nie spełnia wymagań: musi mieć co najmniej 8 znaków, w tym małą i "
                               "wielką literę oraz cyfrę lub znak specjalny."_s;
        QTest::newRow("fine, digit") << kStare << u"Abcdefg1"_s << u"Abcdefg1"_s << QString();
        QTest::newRow("fine, special sign") << kStare << u"Zażółć-gęślą"_s << u"Zażółć-gęślą"_s << QString();
        QTest::newRow("no old") << QString() << u"Abcdefg1"_s << u"Abcdefg1"_s << u"Podaj dotychczasowe hasło."_s;
        QTest::newRow("no new") << kStare << QString() << QString() << u"Podaj nowe hasło."_s;
        QTest::newRow("repeat differs") << kStare << u"Abcdefg1"_s << u"Abcdefg2"_s
                                        << u"Nowe hasło i jego powtórzenie są różne."_s;
        QTest::newRow("same as old") << kStare << kStare << kStare << u"Nowe hasło musi być inne niż dotychczasowe."_s;
        QTest::newRow("seven chars") << kStare << u"Abcdef1"_s << u"Abcdef1"_s << zasady;
        QTest::newRow("no capital") << kStare << u"abcdefg1"_s << u"abcdefg1"_s << zasady;
        QTest::newRow("no small") << kStare << u"ABCDEFG1"_s << u"ABCDEFG1"_s << zasady;
        QTest::newRow("letters only") << kStare << u"Abcdefgh"_s << u"Abcdefgh"_s << zasady;
        QTest::newRow("space is no special sign") << kStare << u"Abcd efgh"_s << u"Abcd efgh"_s << zasady;
        QTest::newRow("tab") << kStare << u"Abcdefg1\t"_s << u"Abcdefg1\t"_s
                             << u"Nowe hasło nie może zawierać znaków sterujących (np. tabulatora)."_s;
        QTest::newRow("too long") << kStare << (u"Aa1"_s + QString(5000, u'x')) << (u"Aa1"_s + QString(5000, u'x'))
                                  << u"Nowe hasło jest za długie (najwyżej 4096 znaków)."_s;
    }

    void rulesCheckedBeforeSending()
    {
        QFETCH(QString, stare);
        QFETCH(QString, nowe);
        QFETCH(QString, powtorzone);
        QFETCH(QString, problem);
        // An empty QString means the passwords pass every rule.
        QCOMPARE(SprawdzNoweHaslo(stare, nowe, powtorzone), problem);
    }

    // "krotkie" breaks the rules (7 characters, no capital), so the form reports it itself: one
    // critical box, the form stays open with focus back on eNowe, no request is sent and no file
    // written.
    void ruleProblemSendsNothing()
    {
        TSerwisSprawdzania &s = serwis();
        TZmianaHaslaForm form(s, plik());
        form.show();
        // All three fields mask what is typed.
        QVERIFY(form.eStare->echoMode() == QLineEdit::Password && form.eNowe->echoMode() == QLineEdit::Password &&
                form.eNowe2->echoMode() == QLineEdit::Password);
        wypelnij(&form, kStare, u"krotkie"_s, u"krotkie"_s);
        form.bbOK->click();
        QVERIFY(!form.zajety());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(m_boxes[0].text.startsWith(u"Nowe hasło nie spełnia wymagań"_s), qPrintable(m_boxes[0].text));
        QVERIFY(form.isVisible());
        QCOMPARE(form.focusWidget(), form.eNowe);
        QCOMPARE(rodzajeZapytan(*m_f.sim), QStringList());
        QVERIFY(!QFile::exists(plik()));
    }

    void noLoginSendsNothing()
    {
        TKonfig k = konfiguracja();
        // A login of a single space counts as no login: the form refuses before asking the service
        // anything.
        k.Login = u" "_s;
        TZmianaHaslaForm form(serwis({}, k), plik());
        form.show();
        wypelnij(&form, kStare, kNowe, kNowe);
        form.bbOK->click();
        QVERIFY(!form.zajety());
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text,
                 u"W konfiguracji nie ma loginu do eWUŚ: wpisz go najpierw w oknie \u201EKonfiguracja\u201D."_s);
        QCOMPARE(rodzajeZapytan(*m_f.sim), QStringList());
    }

    // A check first opens a session; the change is then sent in that session and followed by a
    // logout, so the next check has to log in again with the new password.
    void changeStoresTheNewPasswordAndLogsOut()
    {
        // A slow service: the window keeps working while the change is under way.
        TSerwisSprawdzania &s = serwis({u"--latency-ms=300"_s});
        // This first check opens the session that the change request is later sent in.
        TeWUS_SprawdzPeselData d;
        d.Pesel = kUbezpieczony;
        QVERIFY(s.eWUS_SprawdzPesel(&d));
        QVERIFY(!d.LoginErr);

        TZmianaHaslaForm form(s, plik());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The form fills the old password from the service's configuration and puts focus on the
        // new one.
        QCOMPARE(form.eStare->text(), kStare);
        QCOMPARE(form.focusWidget(), form.eNowe);
        pelmora::test::saveScreenshot(&form, u"zmiana_hasla"_s);
        wypelnij(&form, kStare, kNowe, kNowe);
        QSignalSpy koniec(&form, &TZmianaHaslaForm::zmianaZakonczona);
        form.bbOK->click();
        QVERIFY(form.zajety());
        QVERIFY(form.lPostep->isVisible());
        QVERIFY(!form.bbOK->isEnabled() && !form.eStare->isEnabled());
        // While zajety() is true, reject() leaves the form open.
        form.reject(); // refused while the service is asked
        QVERIFY(form.isVisible());
        // Waits up to 20 seconds; the signal's argument is true for a successful change.
        QVERIFY(koniec.wait(20000));
        QCOMPARE(koniec.at(0).at(0).toBool(), true);
        QVERIFY(form.zmienione());
        QVERIFY(!form.isVisible());

        // Success gives exactly one box, the information with the service's reply.
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].icon, QMessageBox::Information);
        QCOMPARE(m_boxes[0].text, kOdpowiedz);
        TKonfig zapisana;
        QVERIFY(zapisana.CzytajZPliku(plik()));
        QCOMPARE(zapisana.Pass, kNowe);
        QCOMPARE(zapisana.Login, u"TEST1"_s);
        // Both the saved file and the running service's copy hold the new password, so later
        // checks use it without a restart.
        QCOMPARE(s.KopiaKonfiguracji().Pass, kNowe);
        // The session was ended; the next check logs in with the new password.
        d.Czysc();
        d.Pesel = kUbezpieczony;
        QVERIFY(s.eWUS_SprawdzPesel(&d));
        QVERIFY2(!d.LoginErr, qPrintable(d.LoginErrMsg));
        QCOMPARE(d.DanePacjenta.res, dcrOK);
        // The whole sequence, including the logout sent straight after the change.
        QCOMPARE(rodzajeZapytan(*m_f.sim),
                 (QStringList{u"login"_s, u"check"_s, u"change"_s, u"logout"_s, u"login"_s, u"check"_s}));
    }

    // With bezSerwera the simulator is stopped, so the reason is only expected to contain the
    // local address; odpowiedz, when set, is the reply body the simulator sends in place of its
    // own.
    void refusedChangeStoresNothing_data()
    {
        QTest::addColumn<QString>("stare");
        QTest::addColumn<QString>("powod");
        QTest::addColumn<bool>("bezSerwera");
        QTest::addColumn<QByteArray>("odpowiedz"); // instead of the service's own, when set
        QTest::newRow("wrong old password")
            << u"Zle-haslo1"_s << u"Podane parametry logowania są nieprawidłowe."_s << false << QByteArray();
        QTest::newRow("service unreachable") << kStare << u"127.0.0.1"_s << true << QByteArray();
        QTest::newRow("reply not XML") << kStare
                                       << u"Serwer eWUŚ zwrócił na zmianę hasła odpowiedź, której nie można odczytać."_s
                                       << false << QByteArray("<html>Hasło zostało zmienione</html");
        QTest::newRow("fault without text")
            << kStare << u"Serwer eWUŚ odrzucił zmianę hasła bez podania przyczyny."_s << false
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<soapenv:Envelope "
                          "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><soapenv:Fault>"
                          "<faultcode>soapenv:Server</faultcode><faultstring/><detail/></soapenv:Fault>"
                          "</soapenv:Body></soapenv:Envelope>");
    }

    void refusedChangeStoresNothing()
    {
        QFETCH(QString, stare);
        QFETCH(QString, powod);
        QFETCH(bool, bezSerwera);
        QFETCH(QByteArray, odpowiedz);
        QStringList opcje;
        // The replacement body is written to a file and passed with --fault-on=auth and
        // --body-file; rows without it run against the simulator's normal replies.
        if (!odpowiedz.isEmpty()) {
            QFile plikOdpowiedzi(m_home.filePath(u"odpowiedz.xml"_s));
            QVERIFY(plikOdpowiedzi.open(QIODevice::WriteOnly));
            plikOdpowiedzi.write(odpowiedz);
            opcje << u"--fault-on=auth"_s << u"--body-file="_s + plikOdpowiedzi.fileName();
        }
        TSerwisSprawdzania &s = serwis(opcje);
        // Stopped only after the service was set up, so the change itself is what fails to
        // connect.
        if (bezSerwera)
            m_f.sim->stop();
        TZmianaHaslaForm form(s, plik());
        form.show();
        wypelnij(&form, stare, kNowe, kNowe);
        QSignalSpy koniec(&form, &TZmianaHaslaForm::zmianaZakonczona);
        form.bbOK->click();
        QVERIFY(koniec.wait(20000));
        QCOMPARE(koniec.at(0).at(0).toBool(), false);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
        // Every refusal begins with the same header line and then carries its reason, tested with
        // contains().
        QVERIFY2(m_boxes[0].text.startsWith(u"Hasło do eWUŚ nie zostało zmienione.\n"_s), qPrintable(m_boxes[0].text));
        QVERIFY2(m_boxes[0].text.contains(powod), qPrintable(m_boxes[0].text));
        // Nothing stored, the window stays for another try.
        QVERIFY(!QFile::exists(plik()));
        // The running service also keeps the old password.
        QCOMPARE(s.KopiaKonfiguracji().Pass, kStare);
        QVERIFY(form.isVisible());
        QVERIFY(form.bbOK->isEnabled());
        QVERIFY(!form.zmienione());
    }

    // The change succeeds on the service, but the configuration path lies in folders that do not
    // exist, so saving fails.
    void failedSaveIsReported()
    {
        TSerwisSprawdzania &s = serwis();
        const QString nieDoZapisu = m_home.filePath(u"brak/folderu/pelmora.cfl"_s);
        TZmianaHaslaForm form(s, nieDoZapisu);
        form.show();
        wypelnij(&form, kStare, kNowe, kNowe);
        QSignalSpy koniec(&form, &TZmianaHaslaForm::zmianaZakonczona);
        form.bbOK->click();
        QVERIFY(koniec.wait(20000));
        // The service has the new password; the user is told the file does not.
        QVERIFY(form.zmienione());
        QCOMPARE(s.KopiaKonfiguracji().Pass, kNowe);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].icon, QMessageBox::Critical);
        // The error box starts with the service's reply and then adds that the file was not saved.
        QVERIFY(m_boxes[0].text.startsWith(kOdpowiedz));
        QVERIFY2(m_boxes[0].text.contains(u"System eWUŚ przyjął nowe hasło, ale nie udało się zapisać go"_s),
                 qPrintable(m_boxes[0].text));
        QVERIFY(!QFile::exists(nieDoZapisu));
    }

    // One row answers Yes to the offer, the other No.
    void expiredPasswordChangedFromThePrompt_data()
    {
        QTest::addColumn<bool>("tak");
        QTest::newRow("Tak: change, then the check works") << true;
        QTest::newRow("Nie: nothing more") << false;
    }

    // The simulator marks TEST1's password as expired, so login is refused and the main window
    // offers a change; with Yes the form is filled and confirmed, with No nothing further is sent.
    void expiredPasswordChangedFromThePrompt()
    {
        QFETCH(bool, tak);
        m_odpowiedz = tak ? QMessageBox::Yes : QMessageBox::No;
        TMainForm *w = okno({u"--expired=TEST1"_s});
        NaZmiane naZmiane([](TZmianaHaslaForm *form) {
            wypelnij(form, kStare, kNowe, kNowe);
            form->bbOK->click();
        });
        QVERIFY(sprawdz(w, kUbezpieczony));
        // The account cannot check: the login was refused, no check was sent.
        QCOMPARE(rodzajeZapytan(*m_f.sim).mid(0, 1), QStringList{u"login"_s});
        QVERIFY(!rodzajeZapytan(*m_f.sim).contains(u"check"_s));
        const auto pytania = boxes(QMessageBox::Question);
        QCOMPARE(pytania.size(), 1);
        QCOMPARE(pytania[0].text, u"Hasło do eWUŚ wygasło. Czy zmienić je teraz?"_s);
        QVERIFY(boxes(QMessageBox::Critical).isEmpty());
        // No check result was received, so the info line stays hidden, while the PESEL stays in
        // its field for another try.
        QVERIFY(!w->leWUSInfo->isVisible());
        QCOMPARE(w->ePesel->text(), kUbezpieczony);
        if (!tak) {
            QCOMPARE(naZmiane.Pokazany, 0);
            QVERIFY(!QFile::exists(plik()));
            QCOMPARE(rodzajeZapytan(*m_f.sim), QStringList{u"login"_s});
            return;
        }
        // No logout follows this change, unlike in the changeStoresTheNewPasswordAndLogsOut
        // sequence, since the refused login opened no session.
        QCOMPARE(naZmiane.Pokazany, 1);
        QCOMPARE(boxes(QMessageBox::Information).size(), 1);
        TKonfig zapisana;
        QVERIFY(zapisana.CzytajZPliku(plik()));
        QCOMPARE(zapisana.Pass, kNowe);

        // The second check logs in with the saved new password and this time gets a result.
        QVERIFY(sprawdz(w, kUbezpieczony));
        QVERIFY(w->leWUSInfo->isVisible());
        QCOMPARE(w->leWUSInfo->text(), u"eWUŚ: [PESEL 79060804378]\nNazwiskoTAK ImięTAK - UBEZPIECZONY"_s);
        QCOMPARE(rodzajeZapytan(*m_f.sim), (QStringList{u"login"_s, u"change"_s, u"login"_s, u"check"_s}));
    }

    // Warning expected from today up to 7 days ahead, none at 8. Dates in the text use dd.MM.yyyy;
    // for example the "in 7 days" row names the date seven days from now.
    void expiryWarnedOnceADay_data()
    {
        QTest::addColumn<int>("dni");
        QTest::addColumn<QString>("pytanie");
        const QDate dzis = QDate::currentDate();
        const auto dzien = [&dzis](int n) { return dzis.addDays(n).toString(u"dd.MM.yyyy"_s); };
        QTest::newRow("today") << 0 << u"Hasło do eWUŚ wygasa dzisiaj. Czy zmienić je teraz?"_s;
        QTest::newRow("tomorrow") << 1 << u"Hasło do eWUŚ wygasa jutro (%1). Czy zmienić je teraz?"_s.arg(dzien(1));
        QTest::newRow("in 7 days") << 7 << u"Hasło do eWUŚ wygasa za 7 dni (%1). Czy zmienić je teraz?"_s.arg(dzien(7));
        QTest::newRow("in 8 days") << 8 << QString();
    }

    void expiryWarnedOnceADay()
    {
        QFETCH(int, dni);
        QFETCH(QString, pytanie);
        m_odpowiedz = QMessageBox::No;
        // The expiry date goes to the simulator in ISO form; the service reads it back, as
        // TerminWaznosciHasla() is compared with it.
        const QString termin = QDate::currentDate().addDays(dni).toString(Qt::ISODate);
        TMainForm *w = okno({u"--password-expires=TEST1="_s + termin});
        // Two checks in separate sessions: one warning only.
        QVERIFY(sprawdz(w, kUbezpieczony));
        // Logging out makes the second check log in again and learn the expiry date again, so a
        // single question shows the warning is held back the second time.
        m_f.serwis->Wyloguj();
        QVERIFY(sprawdz(w, kUbezpieczony));
        QCOMPARE(m_f.serwis->TerminWaznosciHasla(), QDate::fromString(termin, Qt::ISODate));
        const auto pytania = boxes(QMessageBox::Question);
        if (pytanie.isEmpty()) {
            QCOMPARE(pytania.size(), 0);
            return;
        }
        QCOMPARE(pytania.size(), 1);
        QCOMPARE(pytania[0].text, pytanie);
        QVERIFY(w->leWUSInfo->isVisible());
        // The day of the warning is kept with the window's settings, for the next start.
        QCOMPARE(w->QXDataStorageXml1->GetDataNode()->NodeValueDf(u"OstrzezenieHasla"_s, QString()),
                 QDate::currentDate().toString(Qt::ISODate));
    }

    // The menu entry asks for the configuration password first: a wrong one gives an error box and
    // no form, the right one opens the form, which is then cancelled.
    void menuEntryBehindTheConfigurationPassword()
    {
        TKonfig k = konfiguracja();
        k.HasloCfg = u"cfg"_s;
        TMainForm *w = okno({}, k);
        // The change entry is the second action of the menu.
        QCOMPARE(w->pmMenu->actions().at(1), w->mnZmianaHasla);
        QCOMPARE(w->mnZmianaHasla->text(), u"Zmień hasło eWUŚ…"_s);

        QString podane = u"zle"_s;
        // The hook captures podane by reference and answers each prompt with it, so setting podane
        // before the second trigger changes the answer.
        setPasswordPromptHook([&podane](QString &haslo, const QString &, const QString &) {
            haslo = podane;
            return true;
        });
        NaZmiane naZmiane([](TZmianaHaslaForm *form) { form->bbAnuluj->click(); });
        w->mnZmianaHasla->trigger();
        QCOMPARE(naZmiane.Pokazany, 0);
        QCOMPARE(m_boxes.size(), 1);
        QCOMPARE(m_boxes[0].text, u"Podane hasło jest nieprawidłowe!"_s);

        podane = u"cfg"_s;
        w->mnZmianaHasla->trigger();
        QCOMPARE(naZmiane.Pokazany, 1);
        // Neither the refused attempt nor the cancelled form sent anything to the simulator.
        QCOMPARE(rodzajeZapytan(*m_f.sim), QStringList());
    }

    void buttonInTheConfigurationDialog()
    {
        TSerwisSprawdzania &s = serwis();
        TKonfig kopia = s.KopiaKonfiguracji();
        // Without the service the dialog has no button.
        {
            // A dialog made without a service keeps the button hidden.
            TKonfigEditForm form;
            form.show();
            QVERIFY(!form.bbZmianaHasla->isVisible());
        }
        // Login items edited but not saved: refused with a hint; then the stored ones: changed,
        // the window shows the new password, and OK keeps it.
        int krok = 0;
        NaZmiane naZmiane([](TZmianaHaslaForm *form) {
            wypelnij(form, kStare, kNowe, kNowe);
            form->bbOK->click();
        });
        // EdytujKonfiguracje blocks until its dialog closes, so the timer polls every 5 ms for the
        // active modal widget, and krok makes the lambda act only on its first find.
        QTimer naDialog;
        connect(&naDialog, &QTimer::timeout, this, [&] {
            auto *form = qobject_cast<TKonfigEditForm *>(QApplication::activeModalWidget());
            if (!form || krok > 0)
                return;
            krok = 1;
            QVERIFY(form->bbZmianaHasla->isVisible());
            pelmora::test::saveScreenshot(form, u"konfiguracja-zmiana-hasla"_s);
            QCOMPARE(form->bbZmianaHasla->parentWidget(), form->GroupBox1);
            // A login differing from the saved one makes the button refuse with a critical box and
            // not open the form.
            form->eLogin->setText(u"INNY"_s);
            form->bbZmianaHasla->click();
            QCOMPARE(naZmiane.Pokazany, 0);
            form->eLogin->setText(u"TEST1"_s);
            form->bbZmianaHasla->click();
            QCOMPARE(naZmiane.Pokazany, 1);
            // After the change the dialog's password field shows the new password, and OK keeps
            // it.
            QCOMPARE(form->ePass->text(), kNowe);
            form->bbOK->click();
        });
        naDialog.start(5);
        // Returns true once the dialog is closed with OK, and kopia then carries the new password.
        QVERIFY(EdytujKonfiguracje(kopia, plik(), nullptr, &s));
        QCOMPARE(krok, 1);
        QCOMPARE(kopia.Pass, kNowe);
        const auto bledy = boxes(QMessageBox::Critical);
        QCOMPARE(bledy.size(), 1);
        QVERIFY2(bledy[0].text.startsWith(u"Dane logowania do eWUŚ w tym oknie różnią się od zapisanych."_s),
                 qPrintable(bledy[0].text));
        TKonfig zapisana;
        QVERIFY(zapisana.CzytajZPliku(plik()));
        QCOMPARE(zapisana.Pass, kNowe);
        // The change is the only request: no check was made through the service in this test.
        QCOMPARE(rodzajeZapytan(*m_f.sim), (QStringList{u"change"_s}));
    }
};

PELMORA_TEST(TestZmianaHasla)

#include "tst_zmianahasla.moc"
