// SPDX-License-Identifier: MIT
// The update dialog against real HTTP servers on 127.0.0.1 (the engine's own test peers).
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "gui/dialogs.h"
#include "gui/mainform.h"
#include "gui/qxstorageokna.h"
#include "gui/qxupdatedialog.h"
#include "gui/skalaformy.h"
#include "gui/updatedialogform.h"
#include "screenshot.h"
#include "storage/qxdatastoragexml.h"
#include "testfiles.h"
#include "testpeers.h"
#include "testrunner.h"
#include "update/finalexedata.h"
#include "update/manifest.h"
#include "update/qxupdate.h"
#include "update/updsign.h"
#include "updatepeer.h"
#include "util/textroutines.h"
#include "xml/xmldocument.h"
#include "xml/xmlnode.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;
using Upd = TQXUpdate;
using Typ = TUpdateDialogForm::TLogTyp;

namespace {

// The folder of the peer scripts, fixed at build time; startHttp runs httpfiles.py from it.
const QString kUpdatePeers = QStringLiteral(PELMORA_UPDATE_PEERS_DIR);

using Plik = PlikAktualizacji;

// Follows the window's log from the moment it is found, so the lines can be read after the
// window has gone.
class LogSpy final : public QObject
{
public:
    // Each entry is a row's text as stored, "typ;text", for example "9;Brak aktualizacji."; the
    // list outlives the window.
    QStringList lines;
    // Becomes null when the window is destroyed, which is how the tests see that the dialog took
    // its window with it.
    QPointer<TUpdateDialogForm> form;

    // Returns true once attached, so QTest::qWaitFor can poll it, and false while the dialog has
    // no window yet. It copies the rows already present, then follows insertions at their row
    // index and text changes such as an "OK" or "Błąd" appended to a line. Removed rows are not
    // followed.
    bool attach(TQXUpdateDialog &dlg)
    {
        if (form)
            return true;
        form = dlg.Forma();
        if (!form)
            return false;
        QAbstractItemModel *m = form->lb->model();
        for (int i = 0; i < m->rowCount(); ++i)
            lines << m->index(i, 0).data().toString();
        connect(m, &QAbstractItemModel::rowsInserted, this, [this, m](const QModelIndex &, int first, int last) {
            for (int i = first; i <= last; ++i)
                lines.insert(i, m->index(i, 0).data().toString());
        });
        // Rows past the copied list are skipped, so a change to a row never seen cannot index
        // beyond the end.
        connect(m, &QAbstractItemModel::dataChanged, this, [this, m](const QModelIndex &tl, const QModelIndex &br) {
            for (int i = tl.row(); i <= br.row() && i < lines.size(); ++i)
                lines[i] = m->index(i, 0).data().toString();
        });
        return true;
    }
    // Matches the whole stored line exactly, type prefix included.
    [[nodiscard]] bool has(const QString &line) const { return lines.contains(line); }
};

// Listens on 127.0.0.1 and never answers: connections wait in the backlog for ever.
class SilentServer final
{
public:
    // Binds to the loopback address with port zero, so the system picks a free port, which
    // getsockname then reads. Any failing step leaves the port at 0, and the tests check port() >
    // 0. The socket listens but never accepts, so a client's connection completes in the backlog
    // and its request gets no answer.
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || ::listen(m_fd, 16) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    // Closes the socket whenever one was created, even if binding or listening failed.
    ~SilentServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // Not copyable, so the descriptor is closed exactly once.
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;
    [[nodiscard]] int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Buttons as "Aktualizuj/Przerwij/Cofnij" enabled flags, e.g. "010".
QString buttons(const TUpdateDialogForm *f)
{
    // Gives "gone" once the window has been destroyed, a value that QTRY comparisons can wait for.
    if (!f)
        return u"gone"_s;
    // One digit per button in the order Aktualizuj, Przerwij (bbAnuluj), Cofnij; "110" is
    // Aktualizuj and Przerwij enabled and Cofnij not.
    return QString::number(int(f->bbAktualizuj->isEnabled())) + QString::number(int(f->bbAnuluj->isEnabled())) +
           QString::number(int(f->bbCofnij->isEnabled()));
}

// One log line drawn by the window's delegate into an image of the given size.
QImage drawLine(TUpdateDialogForm &f, const QString &text, Typ typ, const QSize &size)
{
    // Clearing first makes the new line row 0, the index painted below.
    f.lb->clear();
    f.log(text, typ);
    QImage img(size, QImage::Format_RGB32);
    // Green marks pixels the delegate left unpainted; lineStyles requires the right edge to hold
    // the line's background instead.
    img.fill(Qt::green);
    QPainter p(&img);
    QStyleOptionViewItem opt;
    opt.rect = QRect(QPoint(0, 0), size);
    opt.widget = f.lb;
    // Painted as selected, so the style tests show that a selected line is drawn like the others.
    opt.state |= QStyle::State_Selected;
    f.lb->itemDelegate()->paint(&p, opt, f.lb->model()->index(0, 0));
    p.end();
    return img;
}

} // namespace

class TestUpdateDialog final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    // m_key is the signing key file, m_srv the root the HTTP peer serves, m_prog the program
    // folder ending in '/', and m_finalizer a script that exits 0.
    QString m_key;
    QString m_srv;
    QString m_prog;
    QString m_finalizer;

    QString settingsFile() const { return m_tmp.filePath(u"pelmora.xml"_s); }

    // Publishes the files into the server folder, signed with m_key; if publishing fails, the
    // calling test fails.
    void publish(const QList<Plik> &files) { QVERIFY(wydajAktualizacje(m_srv, files, m_key)); }

    // An engine for the program folder; FTP is refused at once, so files come over HTTP.
    void engine(Upd &u, int httpPort) { ustawSilnikTestowy(u, m_prog, m_finalizer, m_key, httpPort); }

    bool startHttp(PeerProcess &p, const QStringList &extra = {})
    {
        // Runs httpfiles.py with the system Python, serving m_srv; extra adds switches such as
        // --slow or --cut, each followed by a file name.
        return p.start(systemPython(), QStringList{kUpdatePeers + u"/httpfiles.py"_s, u"--root"_s, m_srv} + extra);
    }

    // The test HTTP server (with its extra switches) and the engine pointed at it.
    bool serve(PeerProcess &http, Upd &u, const QStringList &extra = {})
    {
        // If the server fails to start, the engine is left untouched and the caller reports
        // http.errors().
        if (!startHttp(http, extra))
            return false;
        engine(u, http.port());
        return true;
    }

    void resetProgram(bool rollbackJob = false)
    {
        // Recreates the program folder with a small script as the installed program.
        QDir(m_prog).removeRecursively();
        QDir().mkpath(m_prog);
        QVERIFY(writeWholeFile(m_prog + u"pelmora"_s, "#!/bin/sh\nold\n"));
        if (rollbackJob) {
            // A job file with Aktualizacja false is what makes Cofnij available in the closing
            // wait: "011" instead of "010".
            TQXUpdateFinalEXE_Data job;
            job.Aktualizacja = false;
            job.ZapiszDoPliku(m_prog + u"pelmora.puu"_s);
        }
    }

    // Starts the dialog and follows its log.
    static bool start(TQXUpdateDialog &dlg, LogSpy &spy)
    {
        // Execute returns before the window exists, so the spy is attached by polling for up to 5
        // seconds.
        dlg.Execute();
        return QTest::qWaitFor([&] { return spy.attach(dlg); }, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        const QString d = m_tmp.path() + u'/';
        m_key = d + u"k.pem"_s;
        (void)GenerujKlucz(m_key);
        m_srv = d + u"srv/"_s;
        m_prog = d + u"prog/"_s;
        m_finalizer = d + u"finalizer-bin"_s;
        QVERIFY(writeWholeFile(m_finalizer, "#!/bin/sh\nexit 0\n"));
        // A prepared job starts nothing here.
        UstawShellOpen([](const QString &, const QString &, const QString &, int) {});
    }
    void cleanupTestCase() { UstawShellOpen({}); }

    void init()
    {
        QFile::remove(settingsFile());
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(settingsFile()));
        UruchomUslugiOkien();
        GlobalnaSkalaFormy().SetSkala(100);
    }
    void cleanup()
    {
        // Any update left running is cancelled first, then the shared store and the scale are
        // reset as in init.
        Upd::AnulujAktualizacje_Static();
        WspolnyXML().SetAutoZapis(false);
        UstawWspolnyXML(nullptr);
        GlobalnaSkalaFormy().SetSkala(100);
    }

    // ---- the window on its own

    void logLines()
    {
        // Stored lines read "typ;text". Both marker calls do nothing on an empty list.
        TUpdateDialogForm f;
        f.log_DodajOKDoLast();
        f.log_UsunOK_DodajErr();
        QCOMPARE(f.lb->count(), 0);
        // The text is stored as given: %1 is not filled in and <b> is not interpreted.
        f.log(u"Pobieram plik 1/1: %1 <b>x</b>..."_s, Typ::lNorm);
        f.log_UsunOK_DodajErr(); // no "OK" yet: nothing
        QCOMPARE(f.lb->item(0)->text(), u"0;Pobieram plik 1/1: %1 <b>x</b>..."_s);
        f.log_DodajOKDoLast();
        f.log_UsunOK_DodajErr();
        // Once "OK" has been appended, the same call replaces it with "Błąd".
        QCOMPARE(f.lb->item(0)->text(), u"0;Pobieram plik 1/1: %1 <b>x</b>...Błąd"_s);
        f.log(u"b"_s, Typ::lInfoAfterAkt);
        // lInfoAfterAkt is stored as type 10, and the new last row becomes current.
        QCOMPARE(f.lb->item(1)->text(), u"10;b"_s);
        QTRY_COMPARE(f.lb->currentRow(), 1);

        // Without ';' the type is 0 and the text is whole. A prefix that is not a number gives
        // type 0 and the text after the first ';'. Only the first ';' splits, so "5;a;b" keeps
        // "a;b", and "2;" gives an empty text.
        const QList<std::pair<QString, TUpdateDialogForm::TLinia>> cases{
            {u"bez srednika"_s, {0, u"bez srednika"_s}},
            {u"x;tekst"_s, {0, u"tekst"_s}},
            {u"5;a;b"_s, {5, u"a;b"_s}},
            {u"2;"_s, {2, QString()}},
        };
        for (const auto &[stored, want] : cases) {
            const TUpdateDialogForm::TLinia got = TUpdateDialogForm::RozbierzLinie(stored);
            QCOMPARE(got.Typ, want.Typ);
            QCOMPARE(got.Tekst, want.Tekst);
        }
    }

    // Esc clicks "Przerwij" only while it is enabled; the close request is always refused.
    void escapeAndCloseRequest()
    {
        TUpdateDialogForm f;
        int anuluj = 0;
        f.OnAnuluj = [&](QObject *) { ++anuluj; };
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        // The window stays on top and offers neither a close nor a minimise button.
        QVERIFY(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!f.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!f.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QCOMPARE(buttons(&f), u"000"_s);
        // The arguments follow the order of buttons(). Here only Aktualizuj is enabled, so Esc
        // does not call OnAnuluj.
        f.UstawBtn(true, false, false);
        QTest::keyClick(&f, Qt::Key_Escape);
        QCOMPARE(anuluj, 0);
        // close() returns false and the window stays visible.
        QVERIFY(!f.close());
        QVERIFY(f.isVisible());
        f.UstawBtn(false, true, false);
        QTest::keyClick(&f, Qt::Key_Escape);
        QCOMPARE(anuluj, 1);
    }

    void lineStyles_data()
    {
        QTest::addColumn<int>("typ");
        QTest::addColumn<QColor>("ink");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("centred");
        // Kinds 0, 9 and 10 use the palette's text colour, and every kind except 5 uses the
        // palette's base, so these rows follow the platform palette.
        const QColor base = QApplication::palette().color(QPalette::Base);
        const QColor text = QApplication::palette().color(QPalette::Text);
        QTest::newRow("0 progress") << 0 << text << base << false;
        QTest::newRow("1 error") << 1 << QColor(255, 0, 0) << base << true;
        QTest::newRow("2 update") << 2 << QColor(0, 0, 255) << base << true;
        QTest::newRow("3 content") << 3 << QColor(0, 0, 255) << base << false;
        QTest::newRow("4 size") << 4 << QColor(0, 0, 255) << base << false;
        QTest::newRow("5 warning") << 5 << QColor(255, 255, 255) << QColor(255, 0, 0) << true;
        QTest::newRow("6 hidden") << 6 << QColor(128, 0, 0) << base << true;
        QTest::newRow("7 hidden content") << 7 << QColor(128, 0, 0) << base << false;
        QTest::newRow("8 hidden size") << 8 << QColor(128, 0, 0) << base << false;
        QTest::newRow("9 no update") << 9 << text << base << true;
        QTest::newRow("10 instructions") << 10 << text << base << false;
    }
    // Colour, background and place of each kind; the selected line looks like the others.
    void lineStyles()
    {
        QFETCH(int, typ);
        QFETCH(QColor, ink);
        QFETCH(QColor, background);
        QFETCH(bool, centred);
        TUpdateDialogForm f;
        const QImage img = drawLine(f, u"WWWW"_s, Typ(typ), QSize(200, 16));
        // Pixel 199,0 lies at the far right of the line, where no glyph is drawn, so it must be
        // the line background and not the green fill.
        QCOMPARE(img.pixelColor(199, 0), background);
        int left = img.width();
        int right = -1;
        bool inkSeen = false;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // Every pixel that is not background widens the ink span, antialiased ones
                // included, so the exact ink colour only has to appear once.
                if (c == background)
                    continue;
                left = std::min(left, x);
                right = std::max(right, x);
                inkSeen = inkSeen || c == ink;
            }
        }
        QVERIFY(inkSeen);
        // A centred line has the midpoint of its ink within 3 pixels of 100, half the 200-pixel
        // width; the other kinds start 2 to 4 pixels from the left.
        if (centred)
            QVERIFY2(std::abs((left + right) / 2 - 100) <= 3, qPrintable(u"%1..%2"_s.arg(left).arg(right)));
        else
            QVERIFY2(left >= 2 && left <= 4, qPrintable(QString::number(left)));
    }

    // Markup in a file name is drawn as its characters: as wide as the plain text, no colour of its own.
    void markupDrawnAsText()
    {
        TUpdateDialogForm f;
        const QString name = u"<font color=red><b>x</b></font>&amp;"_s;
        const QImage img = drawLine(f, name, Typ::lNorm, QSize(480, 16));
        const QColor base = f.lb->palette().color(QPalette::Base);
        int right = -1;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // A red that exceeds green by more than 60 would mean the font tag had been
                // applied.
                QVERIFY(c.red() <= c.green() + 60); // nothing red
                if (c != base)
                    right = std::max(right, x);
            }
        const int width = QFontMetrics(f.lb->font()).horizontalAdvance(name);
        // The ink must end near a 2-pixel margin plus the advance of the raw string; interpreted
        // tags would draw a narrower text.
        QVERIFY2(std::abs(right - (2 + width)) <= 3, qPrintable(u"%1 vs %2"_s.arg(right).arg(width)));
    }

    // The line height follows the window scale once the stored state is read.
    void lineHeightScales()
    {
        // The scale is set before the window is created; at 150, a base height of 16 becomes at
        // least 24.
        GlobalnaSkalaFormy().SetSkala(150);
        TUpdateDialogForm f;
        f.QXDS->CzytajWszystko(sriWszystko);
        QCOMPARE(f.lbDelegate->WysokoscLinii, f.QXDS->SkalaFormy_Skaluj(16, true));
        QVERIFY(f.lbDelegate->WysokoscLinii >= 24);
    }

    // The stored place is taken back, also when it lies off the screens; the stored size is not.
    void storedPlace()
    {
        // Writes one value under UpdateDialogForm\FormPos, the section this window reads.
        const auto store = [](const QString &name, int value) {
            WspolnyXML()
                .xml()
                ->NodeByPath(u"UpdateDialogForm\\FormPos\\"_s + name, true)
                ->SetValue(QString::number(value));
        };
        store(u"Left"_s, 40);
        store(u"Top"_s, 50);
        store(u"Width"_s, 200);
        store(u"Height"_s, 90);
        TUpdateDialogForm f;
        const QSize designed = f.size();
        f.QXDS->CzytajWszystko(sriWszystko);
        QCOMPARE(f.pos(), QPoint(40, 50));
        QCOMPARE(f.size(), designed);
        store(u"Left"_s, -5000);
        store(u"Top"_s, -5000);
        f.QXDS->CzytajWszystko(sriWszystko);
        // A place far off the screens is still applied, but moved to 0,0.
        QCOMPARE(f.pos(), QPoint(0, 0));
    }

    // ---- the whole dialog against the test servers

    void endsInClosingWait_data()
    {
        // With reachable false the engine is pointed at port 1, where the test server does not
        // listen, and the check ends in a connection error; rollbackJob decides whether Cofnij is
        // offered.
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("rollbackJob");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("btns");
        QTest::newRow("no update, rollback job")
            << true << true << QStringList{u"0;Sprawdzam dostępność aktualizacji...OK"_s, u"9;Brak aktualizacji."_s}
            << u"011"_s;
        QTest::newRow("no update") << true << false
                                   << QStringList{u"0;Sprawdzam dostępność aktualizacji...OK"_s,
                                                  u"9;Brak aktualizacji."_s}
                                   << u"010"_s;
        QTest::newRow("server unreachable") << false << false
                                            << QStringList{u"0;Sprawdzam dostępność aktualizacji..."_s,
                                                           u"1;Wystąpił błąd połączenia. Spróbuj później."_s}
                                            << u"010"_s;
    }
    // Nothing to download: the closing wait offers "Przerwij" (and a rollback when there is one);
    // Esc ends the dialog, the window's place is stored, nothing is raised.
    void endsInClosingWait()
    {
        QFETCH(bool, reachable);
        QFETCH(bool, rollbackJob);
        QFETCH(QStringList, lines);
        QFETCH(QString, btns);
        resetProgram(rollbackJob);
        // The published file brings no update, so a reachable server ends the check with "Brak
        // aktualizacji.".
        publish({{u"pelmora"_s, u"pelmora"_s, "#!/bin/sh\nsame\n", u"1.0"_s}});
        PeerProcess http;
        QVERIFY2(startHttp(http), qPrintable(http.errors()));
        Upd u;
        engine(u, reachable ? http.port() : 1);
        TQXUpdateDialog dlg;
        dlg.setQXUpdate(&u);
        int ended = 0;
        dlg.OnAktualizacjaEnd = [&](QObject *) { ++ended; };
        LogSpy spy;
        QVERIFY(start(dlg, spy));
        QVERIFY(dlg.Running());
        // Both lines must arrive within 10 seconds; with the server unreachable, the second one is
        // the error line.
        QTRY_COMPARE_WITH_TIMEOUT(spy.lines.size(), 2, 10000);
        QCOMPARE(spy.lines, lines);
        QTRY_COMPARE(buttons(spy.form), btns);
        QCOMPARE(spy.form->windowTitle(), u"Aktualizacja programu"_s);
        // A second Execute while it runs opens nothing.
        TUpdateDialogForm *first = dlg.Forma();
        dlg.Execute();
        QCOMPARE(dlg.Forma(), first);
        // The first window must still be the dialog's, and the only update window among the
        // top-level widgets.
        int windows = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            windows += qobject_cast<TUpdateDialogForm *>(w) != nullptr;
        QCOMPARE(windows, 1);

        QTest::keyClick(spy.form, Qt::Key_Escape);
        QTRY_VERIFY(!dlg.Running());
        QVERIFY(spy.form.isNull());
        // ended stays 0, the finalizer is not set to run at exit, and the engine's OnGetFile
        // handler is empty again.
        QCOMPARE(ended, 0);
        QVERIFY(!Upd::UruchomFinalizatorPrzyWyjsciu());
        QVERIFY(WspolnyXML().xml()->NodeByPath(u"UpdateDialogForm\\FormPos\\Left"_s) != nullptr);
        QVERIFY(!u.OnGetFile);
    }

    // "Cofnij ostatnią aktualizację" asks first; on "Tak" the rollback is prepared and the owner
    // told, and an owner that frees the dialog from that handler is fine.
    void rollbackFromClosingWait()
    {
        resetProgram(true);
        publish({{u"pelmora"_s, u"pelmora"_s, "same", u"1.0"_s}});
        PeerProcess http;
        Upd u;
        QVERIFY2(serve(http, u), qPrintable(http.errors()));
        // Created on the heap because the end handler deletes it; alive turns null when that
        // happens.
        auto *dlg = new TQXUpdateDialog;
        QPointer<TQXUpdateDialog> alive(dlg);
        dlg->setQXUpdate(&u);
        int ended = 0;
        dlg->OnAktualizacjaEnd = [&](QObject *sender) {
            ++ended;
            delete sender;
        };
        QStringList asked;
        QMessageBox::StandardButton answer = QMessageBox::No;
        // Records each question and answers with the current value of answer: first No, then Yes.
        setMessageBoxHook([&](const MessageBoxRequest &r) {
            asked << r.text;
            return answer;
        });
        LogSpy spy;
        QVERIFY(start(*dlg, spy));
        QTRY_COMPARE_WITH_TIMEOUT(buttons(spy.form), u"011"_s, 10000);
        spy.form->bbCofnij->click(); // "Nie": nothing happens
        QCOMPARE(asked, QStringList{u"Czy chcesz cofnąć zmiany wywołane ostatnią aktualizacją?"_s});
        QVERIFY(spy.form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Gives the No answer time to take any effect before the buttons are read again.
        QTest::qWait(100);
        QCOMPARE(buttons(spy.form), u"011"_s);
        answer = QMessageBox::Yes;
        spy.form->bbCofnij->click();
        // On Yes the end handler runs and deletes the dialog.
        QTRY_VERIFY(alive.isNull());
        setMessageBoxHook({});
        QCOMPARE(ended, 1);
        QVERIFY(spy.form.isNull());
        QVERIFY(Upd::UruchomFinalizatorPrzyWyjsciu());
        // The prepared job is read back, and its Aktualizacja flag is false.
        TQXUpdateFinalEXE_Data job;
        job.CzytajZPliku(Upd::SciezkaZadania());
        QVERIFY(!job.Aktualizacja);
    }

    // A pack that does not inflate ends the dialog: window gone, nothing prepared, no event,
    // and the dialog opens again.
    void engineErrorEndsTheDialog()
    {
        resetProgram();
        // The entry ending in true is published with content that is not a zlib stream.
        publish({{u"pelmora"_s, u"pelmora"_s, "not a zlib stream", u"2.0"_s, true}});
        PeerProcess http;
        Upd u;
        QVERIFY2(serve(http, u), qPrintable(http.errors()));
        TQXUpdateDialog dlg;
        dlg.setQXUpdate(&u);
        int ended = 0;
        dlg.OnAktualizacjaEnd = [&](QObject *) { ++ended; };
        LogSpy spy;
        QVERIFY(start(dlg, spy));
        QTRY_COMPARE_WITH_TIMEOUT(buttons(spy.form), u"110"_s, 10000);
        spy.form->bbAktualizuj->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.Running(), 10000);
        QVERIFY(spy.form.isNull());
        QCOMPARE(ended, 0);
        QVERIFY(!Upd::UruchomFinalizatorPrzyWyjsciu());
        QVERIFY(!u.OnGetFile);
        // A second Execute on the same dialog must open a fresh window and reach the offer again.
        LogSpy again;
        QVERIFY(start(dlg, again));
        QTRY_COMPARE_WITH_TIMEOUT(buttons(again.form), u"110"_s, 10000);
        again.form->bbAnuluj->click();
        QTRY_VERIFY(!dlg.Running());
    }

    void downloadAndDecide_data()
    {
        QTest::addColumn<QString>("decision");
        QTest::newRow("apply") << u"apply"_s;
        QTest::newRow("cancel") << u"cancel"_s;
        QTest::newRow("automatic") << u"auto"_s;
    }
    // Two files, one of them new: the offer lists both with their versions and the size; the
    // download reports each file, then the user applies or cancels (or it applies by itself).
    void downloadAndDecide()
    {
        QFETCH(QString, decision);
        resetProgram();
        // The installed program is replaced with 1000 bytes, and nowy.dat, absent from the program
        // folder, is added with 2000.
        publish(
            {{u"pelmora"_s, u"pelmora"_s, QByteArray(1000, 'p')}, {u"nowy"_s, u"nowy.dat"_s, QByteArray(2000, 'n')}});
        PeerProcess http;
        Upd u;
        QVERIFY2(serve(http, u), qPrintable(http.errors()));
        TQXUpdateDialog dlg;
        dlg.setQXUpdate(&u);
        // In the automatic row the dialog applies the download by itself once it finishes.
        dlg.setAutoCloseAfterAkt(decision == u"auto"_s);
        int ended = 0;
        bool formGoneFirst = false;
        dlg.OnAktualizacjaEnd = [&](QObject *sender) {
            QCOMPARE(sender, &dlg);
            ++ended;
            formGoneFirst = dlg.Forma() == nullptr; // the window is gone before the owner hears of it
        };
        LogSpy spy;
        QVERIFY(start(dlg, spy));
        // nowy.dat has no installed version, which is shown as brak_pliku; the blank "2;" and "0;"
        // rows frame the offer.
        const QStringList offer{
            u"0;Sprawdzam dostępność aktualizacji...OK"_s,
            u"2;"_s,
            u"2;Dostępna jest aktualizacja programu."_s,
            u"3;Zawartość aktualizacji:"_s,
            u"3; - nowy.dat: brak_pliku -> 2.0"_s,
            u"3; - pelmora: 1.0 -> 2.0"_s,
            u"4;Do pobrania: 2 KB"_s,
            u"0;"_s,
        };
        QTRY_COMPARE_WITH_TIMEOUT(spy.lines.size(), offer.size(), 10000);
        QCOMPARE(spy.lines, offer);
        QTRY_COMPARE(buttons(spy.form), u"110"_s);
        // The same button reads Pobierz before the download and Aktualizuj after it.
        QCOMPARE(spy.form->bbAktualizuj->text(), u"Pobierz"_s);
        spy.form->bbAktualizuj->click();

        const QStringList downloaded{
            u"0;Łączenie..."_s,
            u"0;Pobieram plik 1/2: nowy.dat...OK"_s,
            u"0;Pobieram plik 2/2: pelmora...OK"_s,
            u"0;Zakończono pobieranie plików."_s,
        };
        // In the automatic row two more lines follow the download, every button is disabled, and
        // the dialog ends with one end event.
        if (decision == u"auto"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(spy.has(u"0;Proszę czekać..."_s), 10000);
            QCOMPARE(spy.lines.mid(offer.size()),
                     downloaded + QStringList({u"0;Aktualizacja automatyczna."_s, u"0;Proszę czekać..."_s}));
            QCOMPARE(buttons(spy.form), u"000"_s);
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.Running(), 10000);
            QCOMPARE(ended, 1);
            QVERIFY(formGoneFirst);
            QVERIFY(Upd::UruchomFinalizatorPrzyWyjsciu());
            return;
        }
        // The two extra lines are the type-10 instructions shown after a download.
        QTRY_COMPARE_WITH_TIMEOUT(spy.lines.size(), offer.size() + downloaded.size() + 2, 10000);
        QTRY_COMPARE(buttons(spy.form), u"110"_s);
        QCOMPARE(spy.lines.mid(offer.size()),
                 downloaded + QStringList({u"10;\"Aktualizuj\" - zaktualizuj program teraz,"_s,
                                           u"10;\"Anuluj\"     - anuluj aktualizację."_s}));
        QCOMPARE(spy.form->bbAktualizuj->text(), u"Aktualizuj"_s);
        // The progress bar stands at its maximum once all files have arrived.
        QCOMPARE(spy.form->gPostep->value(), spy.form->gPostep->maximum());
        // The finalizer is already set to run at exit before the user decides; cancelling
        // withdraws it, as the last check shows.
        QVERIFY(Upd::UruchomFinalizatorPrzyWyjsciu());
        (decision == u"apply"_s ? spy.form->bbAktualizuj : spy.form->bbAnuluj)->click();
        QTRY_VERIFY(!dlg.Running());
        QVERIFY(spy.form.isNull());
        QCOMPARE(ended, decision == u"apply"_s ? 1 : 0);
        QCOMPARE(Upd::UruchomFinalizatorPrzyWyjsciu(), decision == u"apply"_s);
    }

    // A transfer cut after it began: its line shows "Błąd", the download fails and the closing
    // wait follows; nothing is prepared.
    void transferFailsAfterItBegan()
    {
        resetProgram();
        publish({{u"pelmora"_s, u"pelmora"_s, QByteArray(4000, 'p')}});
        PeerProcess http;
        Upd u;
        QVERIFY2(serve(http, u, {u"--cut"_s, u"pelmora"_s}), qPrintable(http.errors()));
        TQXUpdateDialog dlg;
        dlg.setQXUpdate(&u);
        LogSpy spy;
        QVERIFY(start(dlg, spy));
        QTRY_COMPARE_WITH_TIMEOUT(buttons(spy.form), u"110"_s, 10000);
        spy.form->bbAktualizuj->click();
        QTRY_VERIFY_WITH_TIMEOUT(spy.has(u"1;Aktualizacja nie powiodła się."_s), 10000);
        // Only the lines from "Łączenie..." on are compared, so the offer lines above them do not
        // matter.
        QCOMPARE(spy.lines.mid(spy.lines.indexOf(u"0;Łączenie..."_s)),
                 (QStringList{u"0;Łączenie..."_s, u"0;Pobieram plik 1/1: pelmora...Błąd"_s,
                              u"1;Aktualizacja nie powiodła się."_s}));
        // Only Przerwij stays enabled in the closing wait that follows.
        QTRY_COMPARE(buttons(spy.form), u"010"_s);
        QVERIFY(!Upd::UruchomFinalizatorPrzyWyjsciu());
        spy.form->bbAnuluj->click();
        QTRY_VERIFY(!dlg.Running());
    }

    // "Przerwij" in the middle of a slow transfer ends the dialog at once, because the click is
    // still recorded when the closing wait begins. The window keeps answering meanwhile.
    void abortSlowDownload()
    {
        resetProgram();
        publish({{u"pelmora"_s, u"pelmora"_s, QByteArray(1600, 'p')}});
        PeerProcess http;
        Upd u;
        // --slow makes the server send pelmora slowly, so the click below lands in the middle of
        // the transfer.
        QVERIFY2(serve(http, u, {u"--slow"_s, u"pelmora"_s}), qPrintable(http.errors()));
        TQXUpdateDialog dlg;
        dlg.setQXUpdate(&u);
        LogSpy spy;
        QVERIFY(start(dlg, spy));
        QVERIFY(spy.form->bbAktualizuj->isEnabled());
        spy.form->bbAktualizuj->click();
        // spy.form is tested first because the window may already be gone.
        QTRY_VERIFY_WITH_TIMEOUT(spy.form && spy.form->gPostep->value() > 0, 10000);
        QCOMPARE(buttons(spy.form), u"010"_s);
        // Progress below the maximum shows the transfer is still under way when Przerwij is
        // clicked.
        QVERIFY(spy.form->gPostep->value() < spy.form->gPostep->maximum());
        spy.form->bbAnuluj->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.Running(), 5000);
        QVERIFY(spy.form.isNull());
        QCOMPARE(spy.lines.mid(spy.lines.size() - 2),
                 (QStringList{u"0;Pobieram plik 1/1: pelmora...Błąd"_s, u"1;Aktualizacja nie powiodła się."_s}));
        QVERIFY(!Upd::UruchomFinalizatorPrzyWyjsciu());
        // The .pelmora-update folder may be absent or empty, but it must hold no downloaded file.
        QVERIFY(!QFileInfo::exists(m_prog + u".pelmora-update"_s) || QDir(m_prog + u".pelmora-update"_s).isEmpty());
    }

    // A manifest that arrives slowly: "Pobierz" pressed while the check still runs is kept and
    // starts the download as soon as the update is found.
    void clickDuringSlowCheck()
    {
        resetProgram();
        publish({{u"pelmora"_s, u"pelmora"_s, "new"}});
        PeerProcess http;
        Upd u;
        // Here the slow file is the manifest Pel.upd, so the check itself is slow.
        QVERIFY2(serve(http, u, {u"--slow"_s, u"Pel.upd"_s}), qPrintable(http.errors()));
        TQXUpdateDialog dlg;
        dlg.setQXUpdate(&u);
        LogSpy spy;
        QVERIFY(start(dlg, spy));
        QTRY_COMPARE(spy.lines, QStringList{u"0;Sprawdzam dostępność aktualizacji..."_s});
        // During the check only the first button is enabled.
        QCOMPARE(buttons(spy.form), u"100"_s);
        spy.form->bbAktualizuj->click();
        QTest::qWait(200);
        QCOMPARE(spy.lines.size(), 1); // still checking
        // The download then runs without a second click, within 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(spy.has(u"0;Zakończono pobieranie plików."_s), 20000);
        QVERIFY(spy.has(u"0;Łączenie..."_s));
        spy.form->bbAnuluj->click();
        QTRY_VERIFY(!dlg.Running());
        QVERIFY(!Upd::UruchomFinalizatorPrzyWyjsciu());
    }

    // Ten thousand files, one of them named with markup and format characters: every line
    // arrives as its plain text, and the dialog still answers "Przerwij".
    void manyFilesWithMarkupNames()
    {
        resetProgram();
        const QString odd = u"<b>gruby&amp;%1<font color=red>.txt"_s;
        QList<Plik> files;
        // Ten thousand one-byte files under d, plus one file whose name holds markup, an entity
        // and %1.
        for (int i = 0; i < 10000; ++i)
            files.append({u"f%1"_s.arg(i), u"d/f%1.bin"_s.arg(i), "x"});
        files.append({u"odd"_s, odd, "y"});
        publish(files);
        PeerProcess http;
        Upd u;
        QVERIFY2(serve(http, u), qPrintable(http.errors()));
        TQXUpdateDialog dlg;
        dlg.setQXUpdate(&u);
        LogSpy spy;
        // How long the main thread goes without handling its events (reported, not judged).
        QElapsedTimer t;
        QElapsedTimer tick;
        qint64 longestGap = 0;
        QTimer ticker;
        // Records the longest time between 5 ms ticks, that is, between visits of the event loop.
        connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, tick.restart()); });
        t.start();
        tick.start();
        ticker.start(5);
        QVERIFY(start(dlg, spy));
        // "100" is the state during the check; leaving it means the offer is complete, which may
        // take up to 60 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(buttons(spy.form) != u"100"_s, 60000);
        ticker.stop();
        QCOMPARE(buttons(spy.form), u"110"_s);
        qInfo("10001 files offered after %lld ms; longest pause of the main thread %lld ms", t.elapsed(), longestGap);
        // One check line, two update lines, one content header, 10001 file lines, then the size
        // line and a blank one.
        QCOMPARE(spy.lines.size(), 1 + 2 + 1 + 10001 + 2);
        // The odd name is the first file line, at index 4, with %1 left as it is and the markup
        // kept as text.
        QCOMPARE(spy.lines.at(4), u"3; - "_s + odd + u": brak_pliku -> 2.0"_s);
        QCOMPARE(spy.form->lb->count(), spy.lines.size());
        // The last row becomes current, so the list has scrolled to the end.
        QTRY_COMPARE(spy.form->lb->currentRow(), spy.lines.size() - 1);
        spy.form->bbAnuluj->click();
        QTRY_VERIFY_WITH_TIMEOUT(!dlg.Running(), 5000);
    }

    void destroyWhileRunning_data()
    {
        // Which peer never answers: the HTTP server during the check, the FTP server during the
        // download, or neither, leaving the dialog waiting on the user.
        QTest::addColumn<QString>("silent");
        QTest::newRow("HTTP server never answers") << u"http"_s;
        QTest::newRow("FTP server never answers") << u"ftp"_s;
        QTest::newRow("waiting for the user") << QString();
    }
    // The dialog goes away while its thread waits on a server that never answers (or on the
    // user): it aborts the engine, waits for the thread and takes the window with it.
    void destroyWhileRunning()
    {
        QFETCH(QString, silent);
        resetProgram();
        publish({{u"pelmora"_s, u"pelmora"_s, "new"}});
        SilentServer silentServer;
        QVERIFY(silentServer.port() > 0);
        PeerProcess http;
        QVERIFY2(startHttp(http), qPrintable(http.errors()));
        Upd u;
        // The HTTP port is the silent one only in the first row; the other rows check against the
        // real server.
        engine(u, silent == u"http"_s ? silentServer.port() : http.port());
        if (silent == u"ftp"_s)
            u.PortFtp = silentServer.port();
        // A timeout far longer than the waits in this test, so the engine's own timeout is not
        // what ends the wait.
        u.TimeOut = 60000;
        auto dlg = std::make_unique<TQXUpdateDialog>();
        dlg->setQXUpdate(&u);
        int ended = 0;
        dlg->OnAktualizacjaEnd = [&](QObject *) { ++ended; };
        LogSpy spy;
        QVERIFY(start(*dlg, spy));
        if (silent == u"http"_s) {
            QTRY_COMPARE(spy.lines.size(), 1);
            QTest::qWait(300); // the request is out and waiting
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(buttons(spy.form), u"110"_s, 10000);
        }
        if (silent == u"ftp"_s) {
            spy.form->bbAktualizuj->click();
            QTRY_VERIFY(spy.has(u"0;Łączenie..."_s));
            QTest::qWait(300); // connecting to the FTP server
        }
        QElapsedTimer t;
        t.start();
        // Destroying the dialog in the middle of the wait must return with no end event and no
        // prepared finalizer; the time taken is reported, not judged.
        dlg.reset();
        qInfo("dialog destroyed in %lld ms", t.elapsed());
        QVERIFY(spy.form.isNull());
        QCOMPARE(ended, 0);
        QVERIFY(!Upd::UruchomFinalizatorPrzyWyjsciu());
    }

    // The window in its phases, for scripts/screenshots.sh.
    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("PELMORA_SCREENSHOT_DIR"))
            QSKIP("screenshots are taken by scripts/screenshots.sh");
        // With the rollback job in place, all three buttons are enabled at the offer.
        resetProgram(true);
        publish({{u"pelmora"_s, u"pelmora"_s, QByteArray(1600, 'p')},
                 {u"nowy"_s, u"dane/nowy.dat"_s, QByteArray(1536 * 1024, 'n')}});
        // Each run has its own server, engine and dialog, all destroyed when the lambda returns;
        // server holds the extra switches and hidden becomes the engine's UkryjUpdData.
        const auto run = [&](const QStringList &server, const QString &hidden,
                             const std::function<void(TQXUpdateDialog &, LogSpy &)> &steps) {
            PeerProcess http;
            QVERIFY2(startHttp(http, server), qPrintable(http.errors()));
            Upd u;
            engine(u, http.port());
            u.UkryjUpdData = hidden;
            TQXUpdateDialog dlg;
            dlg.setQXUpdate(&u);
            LogSpy spy;
            QVERIFY(start(dlg, spy));
            steps(dlg, spy);
        };
        // The manifest is slow, so the window is photographed while it is still checking.
        run({u"--slow"_s, u"Pel.upd"_s}, {}, [](TQXUpdateDialog &, LogSpy &spy) {
            QTRY_COMPARE(spy.lines.size(), 1);
            saveScreenshot(spy.form, u"updatedialog-checking"_s);
        });
        // pelmora is slow, so the shot is taken while it is being fetched and the progress has
        // moved; then the download is aborted.
        run({u"--slow"_s, u"pelmora"_s}, {}, [](TQXUpdateDialog &dlg, LogSpy &spy) {
            QTRY_COMPARE_WITH_TIMEOUT(buttons(spy.form), u"111"_s, 10000);
            saveScreenshot(spy.form, u"updatedialog-offer"_s);
            spy.form->bbAktualizuj->click();
            QTRY_VERIFY_WITH_TIMEOUT(spy.has(u"0;Pobieram plik 2/2: pelmora..."_s) && spy.form->gPostep->value() > 0,
                                     20000);
            QTest::qWait(400);
            saveScreenshot(spy.form, u"updatedialog-downloading"_s);
            spy.form->bbAnuluj->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.Running(), 5000);
        });
        run({}, {}, [](TQXUpdateDialog &dlg, LogSpy &spy) {
            QTRY_COMPARE_WITH_TIMEOUT(buttons(spy.form), u"111"_s, 10000);
            spy.form->bbAktualizuj->click();
            // A last line of type 10 means the post-download instructions are shown.
            QTRY_VERIFY_WITH_TIMEOUT(spy.lines.last().startsWith(u"10;"_s), 20000);
            QTRY_COMPARE(buttons(spy.form), u"111"_s);
            saveScreenshot(spy.form, u"updatedialog-downloaded"_s);
            spy.form->bbAnuluj->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.Running(), 5000);
        });
        // A version list naming both published files at 2.0, serialised into UkryjUpdData, makes
        // the offer show the type-6 warning line.
        TPlikVer hidden;
        hidden.Add(std::make_unique<TPlikVerInfo>(u"pelmora"_s, u"2.0"_s));
        hidden.Add(std::make_unique<TPlikVerInfo>(u"nowy"_s, u"2.0"_s));
        run({}, hidden.ZapiszDoString(), [](TQXUpdateDialog &dlg, LogSpy &spy) {
            QTRY_COMPARE_WITH_TIMEOUT(buttons(spy.form), u"111"_s, 10000);
            QVERIFY(spy.has(u"6;Dostępna jest aktualizacja programu (CZYTAJ UWAGĘ PONIŻEJ!)"_s));
            saveScreenshot(spy.form, u"updatedialog-hidden"_s);
            spy.form->bbAnuluj->click();
            QTRY_VERIFY_WITH_TIMEOUT(!dlg.Running(), 5000);
        });
    }
};

// The main window's engine and dialog: bound together, inert without a program identifier,
// and a prepared update closes the window.
class TestMainFormUpdate final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    // The value PELMORA_HOME had before the test, put back in cleanup.
    QByteArray m_oldHome;

private slots:
    void init()
    {
        m_oldHome = qgetenv("PELMORA_HOME");
        // During the test, the main window's files go to the temporary home.
        qputenv("PELMORA_HOME", QFile::encodeName(m_home.path()));
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(m_home.filePath(u"pelmora.xml"_s)));
        UruchomUslugiOkien();
    }
    void cleanup()
    {
        WspolnyXML().SetAutoZapis(false);
        UstawWspolnyXML(nullptr);
        qputenv("PELMORA_HOME", m_oldHome);
    }

    void wiring()
    {
        // The service is built from a default configuration; the main window takes it by
        // reference.
        TSerwisSprawdzania serwis{TKonfig()};
        TMainForm w(serwis);
        QVERIFY(w.QXUpdate1 && w.QXUpdateDialog1);
        QCOMPARE(w.QXUpdateDialog1->QXUpdate(), w.QXUpdate1.get());
        QVERIFY(!w.QXUpdateDialog1->AutoCloseAfterAkt());
        QVERIFY(w.QXUpdate1->ProgramID.isEmpty());
        QCOMPARE(w.QXUpdate1->Pliki().Count(), 0);

        // The entry, were it enabled, opens the dialog; the inert engine finds nothing.
        w.mnAktualizacja->setEnabled(true);
        w.mnAktualizacja->trigger();
        QVERIFY(w.QXUpdateDialog1->Running());
        LogSpy spy;
        QVERIFY(QTest::qWaitFor([&] { return spy.attach(*w.QXUpdateDialog1); }, 5000));
        QTRY_COMPARE(spy.lines,
                     (QStringList{u"0;Sprawdzam dostępność aktualizacji...OK"_s, u"9;Brak aktualizacji."_s}));
        // Esc counts only once "Przerwij" is enabled, which comes after the last line.
        QTRY_VERIFY(spy.form->bbAnuluj->isEnabled());
        QTest::keyClick(spy.form, Qt::Key_Escape);
        QTRY_VERIFY(!w.QXUpdateDialog1->Running());

        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Calling the end handler directly, as a finished update would, hides the main window.
        w.QXUpdateDialog1->OnAktualizacjaEnd(w.QXUpdateDialog1.get());
        QVERIFY(!w.isVisible());
    }

    // Closing the program while the dialog waits on a server that never answers.
    void closingWhileTheDialogRuns()
    {
        SilentServer silent;
        QVERIFY(silent.port() > 0);
        // Declared before the window, so it is destroyed after it: locals go in reverse order, and
        // the window holds a reference to the service.
        auto serwis = std::make_unique<TSerwisSprawdzania>(TKonfig());
        auto w = std::make_unique<TMainForm>(*serwis);
        w->QXUpdate1->ProgramID = u"Pel"_s;
        // One file entry with its version and path, plus a URI on the silent server, so the check
        // hangs on its request.
        w->QXUpdate1->Pliki().Add({u"pelmora"_s, u"1.0"_s, m_home.filePath(u"pelmora"_s)});
        w->QXUpdate1->SetURI(u"http://127.0.0.1:%1/"_s.arg(silent.port()));
        w->QXUpdate1->TimeOut = 60000;
        w->QXUpdateDialog1->Execute();
        LogSpy spy;
        QVERIFY(QTest::qWaitFor([&] { return spy.attach(*w->QXUpdateDialog1); }, 5000));
        QTRY_COMPARE(spy.lines.size(), 1);
        QTest::qWait(300);
        QElapsedTimer t;
        t.start();
        // Destroying the main window must take the running dialog and its window with it, without
        // waiting out the 60-second timeout.
        w.reset();
        qInfo("main window with a running dialog destroyed in %lld ms", t.elapsed());
        QVERIFY(spy.form.isNull());
    }
};

PELMORA_TEST(TestUpdateDialog)
PELMORA_TEST(TestMainFormUpdate)
#include "tst_updatedialog.moc"
