// SPDX-License-Identifier: MIT
// The main window: typing, checks against ewus-sim through the window, the busy state, the login
// error box, and the single-instance lock of the pelmora program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "entitlement/pesel.h"
#include "ewus/ewusexchange.h"
#include "ewus/qx_ewus.h"
#include "gui/dialogs.h"
#include "gui/konfigeditform.h"
#include "gui/about.h"
#include "gui/mainform.h"
#include "gui/qxlabel.h"
#include "gui/qxstorageokna.h"
#include "gui/skalaformy.h"
#include "gui/skalaformyeditform.h"
#include "storage/qxdatastoragexml.h"
#include "storage/wspolnyxml.h"
#include "util/verinfoprogram.h"
#include "web/dmweb.h"
#include "xml/xmldocument.h"
#include "screenshot.h"
#include "oknonasymulatorze.h"
#include "simprocess.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// The account given to the simulator contains the same text as demoKonfig's default password. With
// that password the window logs in, while loginFailureShowsTheErrorBox passes another one to make
// the login fail.
const auto kAccount = u"--account=TEST1:haslo&<:1:SWD:123456789"_s;
const QColor kNiebieski(0, 0, 255);
const QColor kCzerwony(255, 0, 0);
// The green used for insured results is (0,128,0), not (0,255,0).
const QColor kZielony(0, 128, 0);
const QColor kCzarny(0, 0, 0);
const QColor kBialy(255, 255, 255);

TKonfig demoKonfig(const QString &haslo = u"haslo&<"_s)
{
    return test::KonfiguracjaDemo(haslo);
}

// Colours are read from the widget's own palette, where the window sets the result colours.
QColor tekstu(const QWidget *w)
{
    return w->palette().color(QPalette::WindowText);
}

QColor tla(const QWidget *w)
{
    return w->palette().color(QPalette::Window);
}

// Counts logged requests whose body mentions numer_pesel, which marks the eligibility checks;
// login and logout requests are not counted.
int sprawdzeniaPesel(const sim::SimProcess &sim)
{
    int n = 0;
    for (const sim::LoggedRequest &r : sim.requests())
        n += r.body.contains("numer_pesel") ? 1 : 0;
    return n;
}

// Whether the process holds a flock on the file, read from /proc/locks so that looking never
// takes the lock away from a copy that is just starting.
bool trzymaBlokade(const QProcess &proces, const QString &plik)
{
    // A failed stat means the lock file does not exist yet, so there is nothing to hold.
    struct stat st {};
    if (::stat(QFile::encodeName(plik).constData(), &st) != 0)
        return false;
    QFile locks(u"/proc/locks"_s);
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QString pid = QString::number(proces.processId());
    const QString inode = u":"_s + QString::number(st.st_ino);
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // A /proc/locks line reads like "1: FLOCK ADVISORY WRITE 1234 08:01:5678 0 EOF", giving
        // f[1]=FLOCK, f[4]=1234 and f[5]=08:01:5678. Waiters appear as "1: -> FLOCK …", which
        // shifts the fields, so a copy still waiting never matches. The leading ':' in the inode
        // keeps 5678 from matching 15678.
        const QStringList f = QString::fromLatin1(line).split(u' ', Qt::SkipEmptyParts);
        if (f.size() >= 6 && f[1] == u"FLOCK"_s && f[4] == pid && f[5].endsWith(inode))
            return true;
    }
    return false;
}

// A port nobody listens on at the moment.
int wolnyPort()
{
    // Binding with port zero lets the kernel choose a free port, which getsockname reads back. On
    // failure the function returns 0, which callers reject with port > 0.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// The status line of GET / on the local port, empty when nothing answers.
QByteArray statusHttp(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray odp;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const QByteArray req = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        if (::send(fd, req.constData(), static_cast<size_t>(req.size()), 0) == req.size()) {
            char buf[512];
            // A single recv of at most 512 bytes is enough for the status line. If no '\r'
            // arrives, indexOf gives -1 and left(-1) returns the whole buffer. A refused
            // connection gives an empty result, which the tests use to prove a port is closed.
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                odp = QByteArray(buf, static_cast<int>(n));
        }
    }
    ::close(fd);
    return odp.left(odp.indexOf('\r'));
}

QProcessEnvironment srodowiskoProgramu(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // PELMORA_HOME puts the program's lock file inside the test's folder, and the offscreen
    // platform lets it run without a display.
    env.insert(u"PELMORA_HOME"_s, home);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Nothing listens here; the program never checks in these tests.
    env.insert(u"PELMORA_EWUS_URL"_s, u"https://127.0.0.1:9"_s);
    return env;
}

} // namespace

class TestMainForm final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<sim::SimProcess> m_sim;
    std::unique_ptr<TSerwisSprawdzania> m_serwis;
    // Members are destroyed in reverse order: window, then service, then simulator. That matches
    // cleanup, where the window goes before the service it refers to.
    std::unique_ptr<TMainForm> m_okno;
    TKonfig m_konfig;

    // The window over a service talking to ewus-sim (started with the options), shown.
    TMainForm *okno(const QStringList &opcjeSim = {}, const TKonfig &konfig = demoKonfig(), bool pokaz = true)
    {
        m_konfig = konfig;
        m_sim = std::make_unique<sim::SimProcess>();
        // A failed start only logs a warning; the simulator's error then appears beside the check
        // that fails.
        if (!m_sim->start(QStringList{kAccount} + opcjeSim))
            qWarning("%s", qPrintable(m_sim->error()));
        auto klient = std::make_unique<Tqx_eWUS>(MakeHttpsPoster(m_sim->caFile()), m_sim->baseUrl());
        m_serwis = std::make_unique<TSerwisSprawdzania>(m_konfig, std::move(klient), m_home.path());
        m_okno = std::make_unique<TMainForm>(*m_serwis);
        // Returning unshown lets a test connect to signals emitted during the first showing.
        if (!pokaz)
            return m_okno.get();
        m_okno->show();
        if (!QTest::qWaitForWindowExposed(m_okno.get()))
            qWarning("window not exposed");
        return m_okno.get();
    }

    // Enter in the field, then waits for the result.
    static bool sprawdzEnterem(TMainForm *w, const QString &pesel)
    {
        w->ePesel->setText(pesel);
        // The spy exists before the key is sent, so a check that finishes at once is still
        // counted. wait() returns false if nothing arrives within 20 s.
        QSignalSpy koniec(w, &TMainForm::sprawdzenieZakonczone);
        QTest::keyClick(w->ePesel, Qt::Key_Return);
        return koniec.wait(20000);
    }

    QString plikUstawien() const { return m_home.filePath(u"pelmora.xml"_s); }

    // Closes the next modal window that opens and tells its class.
    static QString zamknijModalne(const std::function<void()> &otworz)
    {
        QString klasa;
        // A 5 ms timer polls for the dialog because otworz() blocks inside the dialog's exec().
        // Closing the dialog lets it return, and the class name includes its namespace, for
        // example "pelmora::TOstrelAboutForm". If no dialog opens, the result is empty.
        QTimer naDialog;
        QObject::connect(&naDialog, &QTimer::timeout, [&naDialog, &klasa] {
            if (QWidget *m = QApplication::activeModalWidget()) {
                naDialog.stop();
                klasa = QString::fromLatin1(m->metaObject()->className());
                m->close();
            }
        });
        naDialog.start(5);
        otworz();
        return klasa;
    }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        // Each test starts with no settings file and a fresh shared storage on that path. The
        // scale returns to 100 so sizes do not carry over between tests.
        QFile::remove(plikUstawien());
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(plikUstawien()));
        UruchomUslugiOkien();
        GlobalnaSkalaFormy().SetSkala(100);
    }

    void cleanup()
    {
        setMessageBoxHook({});
        // The window goes first, while the shared storage it stores its place in still exists. The
        // storage is dropped next, then the service and the simulator, in reverse of how okno()
        // built them.
        m_okno.reset();
        WspolnyXML().SetAutoZapis(false);
        UstawWspolnyXML(nullptr);
        GlobalnaSkalaFormy().SetSkala(100);
        m_serwis.reset();
        m_sim.reset();
    }

    void firstShowing()
    {
        const QFont czcionkaAplikacji = QApplication::font();
        TMainForm *w = okno();
        // Building the window borrows the application font for a moment; it is given back.
        QCOMPARE(QApplication::font(), czcionkaAplikacji);
        QCOMPARE(QApplication::font(w->pmMenu), czcionkaAplikacji);
        QCOMPARE(w->lPeselInfo->text(), u"Podaj pesel."_s);
        QCOMPARE(tekstu(w->lPeselInfo), kNiebieski);
        QVERIFY(w->bbeWUS->isEnabled());
        QVERIFY(!w->leWUSInfo->isVisible());
        QVERIFY(w->leWUSPomoc->isVisible());
        QCOMPARE(w->lSW->text(), u"Przychodnia Demo"_s);
        QCOMPARE(w->focusWidget(), w->ePesel);
        QCOMPARE(w->BitBtn1->text(), u"Menu"_s);
        QCOMPARE(w->bbeWUS->text(), u"eWUŚ"_s);
        QCOMPARE(w->Label1->text(), u"/Enter/"_s);
        // Sized to its content and not resizable.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QVERIFY(w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        // These pixel sizes hold at the 100 % scale set in init().
        QCOMPARE(w->ePesel->font().pixelSize(), 21);
        QVERIFY(w->ePesel->font().bold());
        QCOMPARE(w->lPeselInfo->font().pixelSize(), 13);
        QVERIFY(w->lPeselInfo->font().italic());
        pelmora::test::saveScreenshot(w, u"mainform_idle"_s);
    }

    void typing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("info");
        QTest::addColumn<bool>("ok");
        // Length is judged first: 10 or 12 characters give the length message whatever the
        // characters are. The letter row has the right length, so it fails on the characters
        // instead.
        QTest::newRow("one char") << u"7"_s << u"Pesel za krótki: 1 (wymagane 11 znaków)"_s << false;
        QTest::newRow("ten") << u"7906080437"_s << u"Pesel za krótki: 10 (wymagane 11 znaków)"_s << false;
        QTest::newRow("twelve") << u"790608043781"_s << u"Pesel za długi: 12 (wymagane 11 znaków)"_s << false;
        QTest::newRow("letter") << u"7906080437a"_s << u"Pesel nieprawidłowy!"_s << false;
        // For 79060804378 the weights 1,3,7,9,1,3,7,9,1,3 over the first ten digits sum to 172,
        // giving the check digit 10-2 = 8. A last digit of 9 therefore fails the sum.
        QTest::newRow("checksum") << u"79060804379"_s << u"Zła suma kontrolna!"_s << false;
        // Digits 79 06 08 give 08.06.1979, and the tenth digit 7 is odd, so the person is a man.
        // In 02070803628 the month 07 means the 1900s, so 08.07.1902, and the even 2 means a
        // woman.
        QTest::newRow("man") << u"79060804378"_s << u"Pesel OK; data ur: 08.06.1979; płeć: M"_s << true;
        QTest::newRow("woman") << u"02070803628"_s << u"Pesel OK; data ur: 08.07.1902; płeć: K"_s << true;
        // A right-to-left mark pasted with the digits is one more character.
        QTest::newRow("rtl mark") << u"\u200F79060804378"_s << u"Pesel za długi: 12 (wymagane 11 znaków)"_s << false;
    }

    void typing()
    {
        QFETCH(QString, typed);
        QFETCH(QString, info);
        QFETCH(bool, ok);
        TMainForm *w = okno();
        QTest::keyClicks(w->ePesel, u"1"_s);
        w->ePesel->clear();
        // insert() puts the whole text in as one edit, including the invisible U+200F mark, so the
        // label describes exactly the row's text.
        w->ePesel->insert(typed);
        QCOMPARE(w->lPeselInfo->text(), info);
        QCOMPARE(tekstu(w->lPeselInfo), ok ? kNiebieski : kCzerwony);
        QCOMPARE(w->bbeWUS->isEnabled(), ok);
        // Enter on a text that is not acceptable sends nothing.
        QTest::keyClick(w->ePesel, Qt::Key_Return);
        // For rejected input the 200 ms gives a wrongly sent check time to reach the simulator
        // before the requests are counted.
        QTest::qWait(ok ? 0 : 200);
        if (!ok) {
            QVERIFY(!w->zajety());
            QCOMPARE(sprawdzeniaPesel(*m_sim), 0);
        }
    }

    void checksThroughTheWindow_data()
    {
        QTest::addColumn<QString>("pesel");
        QTest::addColumn<QString>("tekst");
        QTest::addColumn<QColor>("kolorTla");
        QTest::addColumn<bool>("poleOproznione");
        QTest::addColumn<QString>("zrzut");
        QTest::newRow("insured woman") << u"02070803628"_s
                                       << u"eWUŚ: [PESEL 02070803628]\nKowalska Anna - UBEZPIECZONA"_s << kZielony
                                       << true << u"mainform_ubezpieczona"_s;
        QTest::newRow("insured man") << u"79060804378"_s
                                     << u"eWUŚ: [PESEL 79060804378]\nNazwiskoTAK ImięTAK - UBEZPIECZONY"_s << kZielony
                                     << true << QString();
        QTest::newRow("not insured") << u"55021562501"_s
                                     << u"eWUŚ: [PESEL 55021562501]\nNazwiskoNIE ImięNIE - Brak ubezpieczenia!!!"_s
                                     << kCzerwony << true << u"mainform_nieubezpieczony"_s;
        QTest::newRow("unknown to CWU") << u"01010153201"_s << u"eWUŚ: [PESEL 01010153201]\nBrak pacjenta w CWU!"_s
                                        << kCzerwony << true << u"mainform_brakwcwu"_s;
        QTest::newRow("no usable answer") << u"00060958187"_s
                                          << u"eWUŚ: [PESEL 00060958187]\nBłąd podczas odczytu danych z systemu."_s
                                          << kCzarny << false << u"mainform_blad"_s;
        // Markup in the service's names is shown as text.
        QTest::newRow("markup in names") << u"44051401359"_s
                                         << u"eWUŚ: [PESEL 44051401359]\nŻółć & <Gęślą> \"Jaźń\" Łucja - UBEZPIECZONY"_s
                                         << kZielony << true << QString();
    }

    void checksThroughTheWindow()
    {
        QFETCH(QString, pesel);
        QFETCH(QString, tekst);
        QFETCH(QColor, kolorTla);
        QFETCH(bool, poleOproznione);
        QFETCH(QString, zrzut);
        TMainForm *w = okno();
        QVERIFY(sprawdzEnterem(w, pesel));
        QVERIFY(!w->zajety());
        QCOMPARE(w->leWUSInfo->text(), tekst);
        // Plain text format is what makes "<Gęślą>" in the markup row show literally.
        QCOMPARE(w->leWUSInfo->textFormat(), Qt::PlainText);
        QCOMPARE(tla(w->leWUSInfo), kolorTla);
        QCOMPARE(tekstu(w->leWUSInfo), kBialy);
        QVERIFY(w->leWUSInfo->isVisible());
        QVERIFY(!w->leWUSPomoc->isVisible());
        QCOMPARE(w->ePesel->text(), poleOproznione ? QString() : pesel);
        // The information still describes the number that was sent; the button stays usable.
        QString info;
        bool ok = false;
        // The label must match the library's own description of the number that was sent.
        Pesel_PodajInfo(pesel, info, ok);
        QCOMPARE(w->lPeselInfo->text(), info);
        QVERIFY(w->bbeWUS->isEnabled());
        QVERIFY(!w->ePesel->isReadOnly());
        QCOMPARE(w->focusWidget(), w->ePesel);
        // The busy cursor pushed while waiting is gone again.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        if (!zrzut.isEmpty())
            pelmora::test::saveScreenshot(w, zrzut);
        // Typing again hides the result.
        QTest::keyClick(w->ePesel, Qt::Key_1);
        QVERIFY(!w->leWUSInfo->isVisible());
        QVERIFY(w->leWUSPomoc->isVisible());
    }

    void busyWhileTheServiceAnswers()
    {
        // The 700 ms latency keeps the check in flight long enough to watch the busy state.
        TMainForm *w = okno({u"--latency-ms=700"_s});
        w->ePesel->setText(u"79060804378"_s);
        QSignalSpy koniec(w, &TMainForm::sprawdzenieZakonczone);
        QTest::keyClick(w->ePesel, Qt::Key_Return);
        QVERIFY(w->zajety());
        QVERIFY(w->ePesel->isReadOnly());
        QVERIFY(!w->bbeWUS->isEnabled());
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // The window keeps serving events; further Enter presses and clicks are ignored.
        QTest::qWait(200);
        QTest::keyClick(w->ePesel, Qt::Key_Return);
        w->bbeWUS->click();
        // The read-only field rejects the typed "12".
        QTest::keyClicks(w->ePesel, u"12"_s);
        QCOMPARE(w->ePesel->text(), u"79060804378"_s);
        QVERIFY(koniec.wait(20000));
        // One finished signal and one PESEL request despite the repeated Enter and click; the
        // extra 100 ms would catch a late second signal.
        QCOMPARE(koniec.count(), 1);
        QTest::qWait(100);
        QCOMPARE(koniec.count(), 1);
        QCOMPARE(sprawdzeniaPesel(*m_sim), 1);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QVERIFY(w->leWUSInfo->text().endsWith(u"UBEZPIECZONY"_s));
    }

    void closeWaitsForTheCheck()
    {
        TMainForm *w = okno({u"--latency-ms=500"_s});
        w->ePesel->setText(u"79060804378"_s);
        QTest::keyClick(w->ePesel, Qt::Key_Return);
        QVERIFY(w->zajety());
        // Closing while busy is refused at first: the window stays visible, then closes by itself
        // once the check ends, and the check still reaches the simulator.
        w->close();
        QVERIFY(w->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), 20000);
        QVERIFY(!w->zajety());
        QCOMPARE(sprawdzeniaPesel(*m_sim), 1);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void loginFailureShowsTheErrorBox()
    {
        QList<MessageBoxRequest> boxes;
        setMessageBoxHook([&boxes](const MessageBoxRequest &r) {
            boxes << r;
            return QMessageBox::Ok;
        });
        // With the wrong password the error box appears, no check request is sent, and the number
        // stays in the field for another try.
        TMainForm *w = okno({}, demoKonfig(u"złe hasło"_s));
        QVERIFY(sprawdzEnterem(w, u"79060804378"_s));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, u"Błąd"_s);
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(boxes[0].text.startsWith(u"Podczas logowania do systemu eWUŚ wystąpił błąd:\n"_s),
                 qPrintable(boxes[0].text));
        QCOMPARE(w->leWUSInfo->text(), QString());
        QVERIFY(!w->leWUSInfo->isVisible());
        QCOMPARE(w->ePesel->text(), u"79060804378"_s);
        QVERIFY(w->bbeWUS->isEnabled());
        QCOMPARE(w->focusWidget(), w->ePesel);
        QCOMPARE(sprawdzeniaPesel(*m_sim), 0);
    }

    // The answer is shown as usual; a confirmation kept nowhere adds one error box per check.
    void lostConfirmationShowsTheErrorBox()
    {
        const QString folder = m_home.filePath(u"eWUS_Potwierdzenia"_s);
        QDir(folder).removeRecursively();
        QFile blocker(folder); // a file where the folder should be: unwritable even for root
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The guard removes the blocking file even if a failed QCOMPARE returns early.
        const auto usunBlokade = qScopeGuard([&folder] { QFile::remove(folder); });
        QList<MessageBoxRequest> boxes;
        QStringList wynikPodczasOkna;
        TMainForm *w = okno();
        // The hook is set after okno() and records what the result label shows when the box opens.
        setMessageBoxHook([&boxes, &wynikPodczasOkna, w](const MessageBoxRequest &r) {
            boxes << r;
            wynikPodczasOkna << (w->leWUSInfo->isVisible() ? w->leWUSInfo->text() : QString());
            return QMessageBox::Ok;
        });
        QVERIFY(sprawdzEnterem(w, u"79060804378"_s));
        QCOMPARE(w->leWUSInfo->text(), u"eWUŚ: [PESEL 79060804378]\nNazwiskoTAK ImięTAK - UBEZPIECZONY"_s);
        QCOMPARE(tla(w->leWUSInfo), kZielony);
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0].caption, u"Błąd"_s);
        QCOMPARE(boxes[0].icon, QMessageBox::Critical);
        const QString poczatek = u"Nie udało się zapisać potwierdzenia sprawdzenia w folderze „%1”: "_s.arg(folder);
        // The fixed ending has 39 characters, so a length above the beginning plus 40 means the
        // reason between them has at least 2 characters.
        QVERIFY2(boxes[0].text.startsWith(poczatek) &&
                     boxes[0].text.endsWith(u". Odpowiedź eWUŚ nie została zachowana."_s) &&
                     boxes[0].text.size() > poczatek.size() + 40,
                 qPrintable(boxes[0].text));
        QCOMPARE(wynikPodczasOkna[0], w->leWUSInfo->text()); // the result was already on screen

        QVERIFY(sprawdzEnterem(w, u"55021562501"_s));
        QCOMPARE(boxes.size(), 2);
        QVERIFY(QFile::remove(folder));
        // With the blocking file gone the folder can be created again, so the third check adds no
        // box; all three checks still reached the simulator.
        QVERIFY(sprawdzEnterem(w, u"79060804378"_s));
        QCOMPARE(boxes.size(), 2); // stored again: nothing to say
        QCOMPARE(sprawdzeniaPesel(*m_sim), 3);
    }

    void menuConfigurationAppliesAndLogsOut()
    {
        const QByteArray staryHome = qgetenv("PELMORA_HOME");
        // PodajNazwePliku and the dialog's save both resolve under PELMORA_HOME, so the file lands
        // in the test's folder. The old value goes back once trigger() returns.
        qputenv("PELMORA_HOME", m_home.path().toLocal8Bit());
        const QString plik = TKonfig::PodajNazwePliku();
        TMainForm *w = okno();
        QVERIFY(sprawdzEnterem(w, u"79060804378"_s));
        QCOMPARE(w->pmMenu->actions().constFirst()->text(), u"Konfiguracja"_s);

        // Confirms the dialog with a new provider name once it is shown.
        QTimer naDialog;
        // Polls because trigger() blocks in the dialog's exec().
        connect(&naDialog, &QTimer::timeout, this, [&naDialog] {
            if (auto *form = qobject_cast<TKonfigEditForm *>(QApplication::activeModalWidget())) {
                naDialog.stop();
                form->eSW_Nazwa->setText(u"Nowa Przychodnia"_s);
                form->bbOK->click();
            }
        });
        naDialog.start(5);
        w->pmMenu->actions().constFirst()->trigger();
        qputenv("PELMORA_HOME", staryHome);

        QCOMPARE(w->lSW->text(), u"Nowa Przychodnia"_s);
        QCOMPARE(m_serwis->KopiaKonfiguracji().SW_Nazwa, u"Nowa Przychodnia"_s);
        QVERIFY(plik.startsWith(m_home.path()));
        TKonfig zapisana;
        QVERIFY(zapisana.CzytajZPliku(plik));
        QCOMPARE(zapisana.SW_Nazwa, u"Nowa Przychodnia"_s);
        // The next check logs in anew after the logout.
        QVERIFY(sprawdzEnterem(w, u"79060804378"_s));
        QStringList rodzaje;
        for (const sim::LoggedRequest &r : m_sim->requests())
            rodzaje << (r.body.contains("<logout") ? u"logout"_s : r.body.contains("<login") ? u"login"_s : u"check"_s);
        // Accepting the new configuration logs out, so the second check has to log in again.
        QCOMPARE(rodzaje, (QStringList{u"login"_s, u"check"_s, u"logout"_s, u"login"_s, u"check"_s}));
    }

    void webStartRule_data()
    {
        QTest::addColumn<bool>("aktywny");
        QTest::addColumn<bool>("wymParam");
        QTest::addColumn<QStringList>("argumenty");
        QTest::addColumn<bool>("startuje");
        const QString prog = u"pelmora"_s;
        // Without srv_Aktywny even -WEB does not start the server. The switch is matched
        // regardless of case and may carry a ":value" suffix, while -WEBX and a bare WEB do not
        // count.
        QTest::newRow("off") << false << false << QStringList{prog, u"-WEB"_s} << false;
        QTest::newRow("on, no switch needed") << true << false << QStringList{prog} << true;
        QTest::newRow("switch needed, absent") << true << true << QStringList{prog} << false;
        QTest::newRow("switch needed, other") << true << true << QStringList{prog, u"-WEBX"_s, u"WEB"_s} << false;
        QTest::newRow("switch present") << true << true << QStringList{prog, u"-WEB"_s} << true;
        QTest::newRow("lower case with value") << true << true << QStringList{prog, u"-web:8080"_s} << true;
    }

    void webStartRule()
    {
        QFETCH(bool, aktywny);
        QFETCH(bool, wymParam);
        QFETCH(QStringList, argumenty);
        QFETCH(bool, startuje);
        QCOMPARE(SerwerWWWMozeStartowac(aktywny, wymParam, argumenty), startuje);
    }

    void webServerAtFirstShowing()
    {
        QList<MessageBoxRequest> boxes;
        setMessageBoxHook([&boxes](const MessageBoxRequest &r) {
            boxes << r;
            return QMessageBox::Ok;
        });
        const int port = wolnyPort();
        QVERIFY(port > 0);
        TKonfig k = demoKonfig();
        k.srv_Aktywny = true;
        k.srv_Port = port;
        TMainForm *w = okno({}, k);
        // The server object exists as soon as the window shows, but the port is bound on
        // TimerSrv's tick. After that the timer stops until the configuration changes again.
        QVERIFY(w->web());
        QVERIFY(w->TimerSrv->isActive());
        QVERIFY(!w->TimerStartMinimize->isActive());
        // The configured port is taken on the timer's tick, then the timer rests.
        QTRY_COMPARE_WITH_TIMEOUT(w->web()->port(), port, 5000);
        QVERIFY(!w->TimerSrv->isActive());
        // Only "HTTP/1.1 " is compared, so any status code passes; what matters is that something
        // answers on the port.
        QCOMPARE(statusHttp(port).left(9), QByteArray("HTTP/1.1 "));
        // The window answers while the server runs.
        w->ePesel->setText(u"7906080437"_s);
        QTest::keyClick(w->ePesel, Qt::Key_8);
        QCOMPARE(w->ePesel->text(), u"79060804378"_s);
        QVERIFY(w->bbeWUS->isEnabled());
        // A port changed in the configuration is applied on the next tick; the old one closes.
        const int drugi = wolnyPort();
        TKonfig nowa = m_serwis->KopiaKonfiguracji();
        nowa.srv_Port = drugi;
        m_serwis->ZastosujKonfiguracje(nowa);
        // The service gets the new configuration first, and UstawZKonfiguracji then restarts
        // TimerSrv. After rebinding, the old port refuses connections.
        w->UstawZKonfiguracji();
        QVERIFY(w->TimerSrv->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(w->web()->port(), drugi, 5000);
        QCOMPARE(statusHttp(drugi).left(9), QByteArray("HTTP/1.1 "));
        QCOMPARE(statusHttp(port), QByteArray());
        // Minimising hides to the tray where there is one; otherwise the window stays reachable.
        w->showMinimized();
        QTest::qWait(50);
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            QVERIFY(w->TrayIcon1 && w->TrayIcon1->isVisible());
            QVERIFY(!w->isVisible());
            w->PokazOkno();
            QVERIFY(w->isVisible());
            QVERIFY(!w->TrayIcon1->isVisible());
        } else {
            qInfo("no system tray on this platform: the window stays minimised instead");
            QVERIFY(!w->TrayIcon1);
            QVERIFY(w->isVisible());
        }
        // Closing the window stops the server before the service goes.
        m_okno.reset();
        // Destroying the window leaves the second port refusing connections.
        QCOMPARE(statusHttp(drugi), QByteArray());
        // A box naming the first port would mean binding or rebinding had been reported as a
        // failure.
        for (const MessageBoxRequest &b : boxes)
            QVERIFY2(!b.text.contains(QString::number(port)), qPrintable(b.text));
    }

    void webServerOffOrWithoutSwitch_data()
    {
        QTest::addColumn<bool>("aktywny");
        QTest::addColumn<bool>("wymParam");
        QTest::newRow("srv_Aktywny off") << false << false;
        QTest::newRow("switch required, not given") << true << true;
    }

    void webServerOffOrWithoutSwitch()
    {
        QFETCH(bool, aktywny);
        QFETCH(bool, wymParam);
        const int port = wolnyPort();
        TKonfig k = demoKonfig();
        k.srv_Aktywny = aktywny;
        k.srv_WymParam = wymParam;
        k.srv_Port = port;
        k.srv_Minim = true;
        TMainForm *w = okno({}, k);
        QVERIFY(!w->web());
        // Neither configuration creates the server or a tray icon, and both timers stay idle. The
        // 1100 ms wait gives a timer-driven start time to show itself.
        QVERIFY(!w->TimerSrv->isActive());
        QVERIFY(!w->TimerStartMinimize->isActive());
        QVERIFY(!w->TrayIcon1);
        QTest::qWait(1100);
        QCOMPARE(statusHttp(port), QByteArray());
        // Minimising behaves as usual: the window is not hidden.
        w->showMinimized();
        QTest::qWait(50);
        QVERIFY(w->isVisible());
    }

    void webServerMinimisesAtStart()
    {
        // Any box is answered at once, so none can block the start.
        setMessageBoxHook([](const MessageBoxRequest &) { return QMessageBox::Ok; });
        TKonfig k = demoKonfig();
        k.srv_Aktywny = true;
        k.srv_Port = wolnyPort();
        k.srv_Minim = true;
        TMainForm *w = okno({}, k);
        QVERIFY(w->web());
        // With srv_Minim the minimise timer runs once and stops. The window then hides to the tray
        // where one exists, and otherwise stays minimised.
        QVERIFY(w->TimerStartMinimize->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!w->TimerStartMinimize->isActive(), 2000);
        if (QSystemTrayIcon::isSystemTrayAvailable())
            QTRY_VERIFY(!w->isVisible());
        else
            QVERIFY(w->isMinimized());
    }

    void firstShowingStepsAfterRestore()
    {
        {
            TqxXML zapisany;
            zapisany.NodeByPath(u"MainForm\\FormPos\\Left"_s, true)->SetValue(u"123"_s);
            zapisany.NodeByPath(u"MainForm\\FormPos\\Top"_s, true)->SetValue(u"77"_s);
            // The saved position is written before a new shared storage reads the file, so the
            // window restores 123,77.
            zapisany.SaveToFile(plikUstawien());
        }
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(plikUstawien()));
        // The window is built unshown so the step signal is connected before its first showing.
        TMainForm *w = okno({}, demoKonfig(), false);
        // What the window shows when each step has run.
        QStringList kroki;
        connect(w, &TMainForm::krokPierwszegoPokazania, this, [&kroki, w](const QString &krok) {
            kroki << u"%1 pos=%2,%3 info=%4 tytul=%5"_s.arg(krok)
                         .arg(w->geometry().x())
                         .arg(w->geometry().y())
                         .arg(w->lPeselInfo->text(), w->lSW->text());
        });
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QString stary = u"eWUŚ - Sprawdzanie uprawnień"_s;
        // The restored position is already in place at the first step. The title keeps its old
        // default until the third step puts in the configured name.
        QCOMPARE(kroki, (QStringList{
                            u"PeselInfo pos=123,77 info=Podaj pesel. tytul="_s + stary,
                            u"Wysylanie pos=123,77 info=Podaj pesel. tytul="_s + stary,
                            u"UstawZKonfiguracji pos=123,77 info=Podaj pesel. tytul=Przychodnia Demo"_s,
                        }));
        // The new name fades in.
        QVERIFY(w->lSW->Fading());
        // The wait is only spent when screenshots are saved, so the picture catches the fade part
        // way.
        if (!qEnvironmentVariableIsEmpty("PELMORA_SCREENSHOT_DIR"))
            QTest::qWait(1200);
        pelmora::test::saveScreenshot(w, u"mainform_title_fading"_s);
        // Only the first showing runs them.
        w->hide();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // The second showing adds no steps.
        QCOMPARE(kroki.size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!w->lSW->Fading(), 10000);
        pelmora::test::saveScreenshot(w, u"mainform_title_faded"_s);
        // Closing stores the window's place and scale in its section.
        w->move(150, 90);
        QVERIFY(w->close());
        TqxXMLNode *left = WspolnyXML().xml()->NodeByPath(u"MainForm\\FormPos\\Left"_s);
        QVERIFY(left);
        // The stored Left is compared with the actual x, which may differ from the 150 that was
        // asked for.
        QCOMPARE(left->Value(), QString::number(w->geometry().x()));
        QVERIFY(WspolnyXML().xml()->NodeByPath(u"MainForm\\FormPos\\SkalaFormy"_s));
    }

    void titleCaptionAndLabelLook()
    {
        TMainForm *w = okno();
        // The version must be four dot-separated numbers, and the title adds it after "Pelmora v".
        QVERIFY(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+\\.\\d+$"_s).match(WersjaProgramu()).hasMatch());
        QCOMPARE(w->windowTitle(), u"Pelmora v"_s + WersjaProgramu());
        QCOMPARE(w->QXOstrelAboutDialog1->NazwaProgramu(), u"Pelmora"_s);
        TQXLabel *l = w->lSW;
        QCOMPARE(l->height(), 18);
        QCOMPARE(l->width(), w->width() - 4);
        QCOMPARE(l->font().pixelSize(), 11);
        QVERIFY(l->font().bold());
        QCOMPARE(l->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        QCOMPARE(l->alignment() & Qt::AlignVertical_Mask, Qt::AlignVCenter);
        QCOMPARE(l->KolorTla1(), QColor(128, 128, 128));
        QCOMPARE(l->KolorTla2(), w->palette().color(QPalette::Button));
        QCOMPARE(l->KolorTlaFade1(), kCzerwony);
        QCOMPARE(l->KolorLiterFade1(), kBialy);
        QCOMPARE(l->TypGradientuTla(), TPF_TypGradientu::tgPionowy);
        QCOMPARE(l->TypGradientuLiter(), TPF_TypGradientu::tgBrak);
        QCOMPARE(l->PrzesTekstuX(), 2);
        QCOMPARE(l->PrzesTekstuY(), 2);
        QCOMPARE(l->FadeTime(), 3000);
        QCOMPARE(l->FadeStepTime(), 60);
        QVERIFY(w->QXDataStorageXml1->FMainDataStorage);
        QCOMPARE(w->QXDataStorageXml1->Sekcja(), u"MainForm"_s);
    }

    void menuEntries()
    {
        TMainForm *w = okno();
        QStringList teksty;
        for (const QAction *a : w->pmMenu->actions())
            teksty << (a->isSeparator() ? u"-"_s : a->text());
        QCOMPARE(teksty, (QStringList{u"Konfiguracja"_s, u"Zmień hasło eWUŚ…"_s, u"Powiększenie okna programu"_s, u"-"_s,
                                      u"Sprawdź dostępność aktualizacji"_s, u"-"_s, u"O programie"_s}));
        // However it was set before, opening the menu disables the update entry and its separator.
        w->mnAktualizacja->setEnabled(true);
        w->mnAktualizacjaSep->setEnabled(true);
        w->BitBtn1->click();
        QTRY_VERIFY(w->pmMenu->isVisible());
        QVERIFY(!w->mnAktualizacja->isEnabled());
        QVERIFY(!w->mnAktualizacjaSep->isEnabled());
        QVERIFY(w->mnKonfiguracja->isEnabled());
        QVERIFY(w->mnOProgramie->isEnabled());
        // The popup is its own top-level window, so the screenshot grabs the screen area covering
        // both the window and the menu.
        if (!qEnvironmentVariableIsEmpty("PELMORA_SCREENSHOT_DIR")) {
            w->pmMenu->popup(w->mapToGlobal(w->BitBtn1->geometry().bottomLeft()));
            QTest::qWait(400);
            const QRect obszar = w->frameGeometry().united(w->pmMenu->geometry());
            QScreen *ekran = w->screen();
            ekran->grabWindow(0, obszar.x(), obszar.y(), obszar.width(), obszar.height())
                .save(QDir(qEnvironmentVariable("PELMORA_SCREENSHOT_DIR")).filePath(u"mainform_menu.png"_s));
        }
        w->pmMenu->hide();

        // Closing each dialog makes trigger() return; the class name shows which dialog each entry
        // opens.
        QCOMPARE(zamknijModalne([w] { w->mnOProgramie->trigger(); }), u"pelmora::TOstrelAboutForm"_s);
        QCOMPARE(zamknijModalne([w] { w->mnSkala->trigger(); }), u"pelmora::TSkalaFormyEditForm"_s);
    }

    void windowAt150Percent()
    {
        TMainForm *w = okno();
        const QSize naStu = w->size();
        const int czcionka = w->ePesel->font().pixelSize();
        GlobalnaSkalaFormy().SetSkala(150);
        const QSize naStuPiecdziesiat = w->size();
        const int czcionka150 = w->ePesel->font().pixelSize();
        pelmora::test::saveScreenshot(w, u"mainform_150"_s);
        GlobalnaSkalaFormy().SetSkala(100);
        // At 150 % each dimension must be within 3 px of 3/2 of its size at 100 %, and the font
        // within 1 px. For example, a 21 px font gives 21*3/2 = 31.
        QVERIFY2(qAbs(naStuPiecdziesiat.width() - naStu.width() * 3 / 2) <= 3,
                 qPrintable(u"%1 -> %2"_s.arg(naStu.width()).arg(naStuPiecdziesiat.width())));
        QVERIFY(qAbs(naStuPiecdziesiat.height() - naStu.height() * 3 / 2) <= 3);
        QVERIFY(qAbs(czcionka150 - czcionka * 3 / 2) <= 1);
        // Back at 100 % the window has its designed size and font again.
        QVERIFY(qAbs(w->width() - naStu.width()) <= 2);
        QCOMPARE(w->ePesel->font().pixelSize(), czcionka);
    }

    void lockRefusesASecondCopy()
    {
        const QString home = m_home.path();
        const QString lock = home + u"/pelmora.lock"_s;
        QProcess pierwszy;
        pierwszy.setProcessEnvironment(srodowiskoProgramu(home));
        pierwszy.start(QStringLiteral(PELMORA_PROGRAM_EXE), {});
        QVERIFY(pierwszy.waitForStarted());
        // The second copy starts only after /proc/locks shows the first copy's flock, so the
        // refusal cannot come from a race at start-up.
        QTRY_VERIFY_WITH_TIMEOUT(trzymaBlokade(pierwszy, lock), 20000);

        QProcess drugi;
        drugi.setProcessEnvironment(srodowiskoProgramu(home));
        drugi.start(QStringLiteral(PELMORA_PROGRAM_EXE), {});
        QVERIFY(drugi.waitForFinished(20000));
        QCOMPARE(drugi.exitStatus(), QProcess::NormalExit);
        QCOMPARE(drugi.exitCode(), 1);
        QVERIFY(QString::fromLocal8Bit(drugi.readAllStandardError()).contains(u"Program jest już uruchomiony!"_s));
        QCOMPARE(pierwszy.state(), QProcess::Running);

        // A copy that died without cleaning up leaves the file, but not the lock.
        pierwszy.kill();
        QVERIFY(pierwszy.waitForFinished(20000));
        QVERIFY(QFile::exists(lock));
        QProcess trzeci;
        trzeci.setProcessEnvironment(srodowiskoProgramu(home));
        trzeci.start(QStringLiteral(PELMORA_PROGRAM_EXE), {});
        QVERIFY(trzeci.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(trzymaBlokade(trzeci, lock), 20000);
        QCOMPARE(trzeci.state(), QProcess::Running);
        trzeci.kill();
        QVERIFY(trzeci.waitForFinished(20000));
    }

    void lockThatCannotBeCreated()
    {
        // A program folder below a plain file: the lock file cannot be created even by root.
        QFile plik(m_home.filePath(u"plik"_s));
        QVERIFY(plik.open(QIODevice::WriteOnly));
        plik.close();
        // A path below a regular file fails with ENOTDIR for every user, so this error case is
        // reached even when running as root.
        const QString home = plik.fileName() + u"/folder"_s;
        QProcess p;
        p.setProcessEnvironment(srodowiskoProgramu(home));
        p.start(QStringLiteral(PELMORA_PROGRAM_EXE), {});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        // The error names the lock path and the OS reason, exits with 1, and is not mistaken for
        // another running copy.
        QVERIFY2(err.contains(home + u"/pelmora.lock"_s), qPrintable(err));
        QVERIFY2(err.contains(u"Not a directory"_s), qPrintable(err));
        QVERIFY(!err.contains(u"Program jest już uruchomiony!"_s));
    }
};

PELMORA_TEST(TestMainForm)

#include "tst_mainform.moc"
