// SPDX-License-Identifier: MIT
// The automatic update check against real servers on 127.0.0.1: its timer, what a check raises,
// the download it starts, and going away while a check waits on a server that never answers.
#include <memory>
#include <stdexcept>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "rawserver.h"
#include "testfiles.h"
#include "testpeers.h"
#include "testrunner.h"
#include "update/manifest.h"
#include "update/qxupdate.h"
#include "update/qxupdateautocheck.h"
#include "update/updsign.h"
#include "updatepeer.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;
using Upd = TQXUpdate;

namespace {

const QString kUpdatePeers = QStringLiteral(PELMORA_UPDATE_PEERS_DIR);

int watkiProcesu()
{
    return int(QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

class TestAutoCheck final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_key;
    QString m_srv;
    QString m_prog;
    QString m_finalizer;
    std::unique_ptr<PeerProcess> m_http;

    // Publishes one newer program file, version 2.0, under the program id "Pel".
    void publish() { QVERIFY(wydajAktualizacje(m_srv, {{u"pelmora"_s, u"pelmora"_s, "#!/bin/sh\nnew\n"}}, m_key)); }

    // An engine with the program at WERSJA; FTP is refused at once, so files come by HTTP.
    void engine(Upd &u, int httpPort, const QString &wersja = u"1.0"_s)
    {
        ustawSilnikTestowy(u, m_prog, m_finalizer, m_key, httpPort, 1, wersja);
    }

    QStringList httpLog() const
    {
        return QString::fromUtf8(readWholeFile(m_tmp.filePath(u"http.log"_s))).split(u'\n', Qt::SkipEmptyParts);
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
        QVERIFY(QDir().mkpath(m_prog));
        QVERIFY(writeWholeFile(m_prog + u"pelmora"_s, "#!/bin/sh\nold\n"));
        QVERIFY(writeWholeFile(m_finalizer, "#!/bin/sh\nexit 0\n"));
        publish();
        m_http = std::make_unique<PeerProcess>();
        QVERIFY2(m_http->start(systemPython(), {kUpdatePeers + u"/httpfiles.py"_s, u"--root"_s, m_srv, u"--log"_s,
                                                m_tmp.filePath(u"http.log"_s)}),
                 qPrintable(m_http->errors()));
    }
    void cleanupTestCase() { m_http.reset(); }
    void cleanup()
    {
        Upd::AnulujAktualizacje_Static();
        QFile::remove(m_tmp.filePath(u"http.log"_s));
    }

    void timer()
    {
        TQXUpdateAutoCheck c;
        QVERIFY(c.Enabled());
        QVERIFY(c.Timer()->isActive());
        QCOMPARE(c.Timer()->interval(), 30 * 60000);
        QCOMPARE(c.IntervalMin(), 30);
        c.setIntervalMin(1);
        QCOMPARE(c.Timer()->interval(), 60000);
        QCOMPARE(c.IntervalMin(), 1);
        c.setEnabled(false);
        QVERIFY(!c.Timer()->isActive());
        c.setEnabled(true);
        QVERIFY(c.Timer()->isActive());
        // A zero interval keeps the timer still rather than checking without a pause.
        c.setIntervalMin(0);
        QVERIFY(c.Enabled());
        QVERIFY(!c.Timer()->isActive());
        c.setIntervalMin(2);
        QVERIFY(c.Timer()->isActive());

        // A tick checks; without an engine it does nothing.
        c.Timer()->setInterval(20);
        QTest::qWait(100);
        QVERIFY(httpLog().isEmpty());
        Upd u;
        engine(u, m_http->port(), u"2.0"_s);
        c.setQXUpdate(&u);
        QTRY_VERIFY(httpLog().contains(u"/Pel.upd"_s));
        c.setEnabled(false);
        QTRY_VERIFY(!c.Running());
    }

    void nothingToOffer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("srBrak") << u"brak"_s;
        QTest::newRow("srUkryta") << u"ukryta"_s;
        QTest::newRow("srBladPol") << u"bladpol"_s;
    }
    // After a check that found an update, a check that finds nothing to offer raises nothing
    // and clears JestUpdate.
    void nothingToOffer()
    {
        QFETCH(QString, kind);
        Upd u;
        engine(u, m_http->port());
        TQXUpdateAutoCheck c;
        c.setQXUpdate(&u);
        int dostepna = 0;
        int koniec = 0;
        c.OnUpdateAvailable = [&](TQXUpdateAutoCheck *, bool &) { ++dostepna; };
        c.OnUpdateEnd = [&](TQXUpdateAutoCheck *, bool) { ++koniec; };
        c.CheckForNewVersionNow();
        QTRY_VERIFY(!c.Running());
        QCOMPARE(dostepna, 1);
        QVERIFY(c.JestUpdate());

        if (kind == u"brak"_s) {
            u.Pliki().Clear();
            u.Pliki().Add({u"pelmora"_s, u"2.0"_s, m_prog + u"pelmora"_s});
        } else if (kind == u"ukryta"_s) {
            TPlikVer ukryte;
            ukryte.Add(std::make_unique<TPlikVerInfo>(u"pelmora"_s, u"2.0"_s));
            u.UkryjUpdData = ukryte.ZapiszDoString();
        } else {
            RawServer zamkniety; // its port, once closed, refuses
            u.SetURI(u"http://127.0.0.1:%1"_s.arg(zamkniety.port()));
        }
        c.CheckForNewVersionNow();
        QTRY_VERIFY(!c.Running());
        QCOMPARE(dostepna, 1);
        QCOMPARE(koniec, 0);
        QVERIFY(!c.JestUpdate());
        QVERIFY(!Upd::UruchomFinalizatorPrzyWyjsciu());
    }

    void updateFound_data()
    {
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<int>("answer"); // -1: no handler, 0: leaves Download, 1: sets it
        QTest::addColumn<bool>("disableAfterInfo");
        QTest::addColumn<bool>("downloads");
        QTest::newRow("asked, left false") << false << 0 << true << false;
        QTest::newRow("asked, answered yes") << false << 1 << true << true;
        QTest::newRow("automatic, left true") << true << 0 << true << true;
        QTest::newRow("automatic, no handler") << true << -1 << false << true;
    }
    // The handler sees AutoUpdate as its Download answer; a true answer downloads, the end is
    // raised with the result, and a successful download switches the timer off on request.
    void updateFound()
    {
        QFETCH(bool, autoUpdate);
        QFETCH(int, answer);
        QFETCH(bool, disableAfterInfo);
        QFETCH(bool, downloads);
        Upd u;
        engine(u, m_http->port());
        TQXUpdateAutoCheck c;
        c.setQXUpdate(&u);
        c.setAutoUpdate(autoUpdate);
        c.setDisableAfterInfo(disableAfterInfo);
        QList<bool> dostepna;
        QList<bool> koniec;
        if (answer >= 0) {
            c.OnUpdateAvailable = [&](TQXUpdateAutoCheck *s, bool &Download) {
                QCOMPARE(s, &c);
                dostepna << Download;
                if (answer == 1)
                    Download = true;
            };
        }
        c.OnUpdateEnd = [&](TQXUpdateAutoCheck *s, bool OK) {
            QCOMPARE(s, &c);
            koniec << OK;
            // Still marked as running: a check asked for here does nothing.
            c.CheckForNewVersionNow();
        };
        c.CheckForNewVersionNow();
        QTRY_VERIFY(!c.Running());
        QCOMPARE(dostepna, answer >= 0 ? QList<bool>{autoUpdate} : QList<bool>{});
        QVERIFY(c.JestUpdate());
        QCOMPARE(koniec, downloads ? QList<bool>{true} : QList<bool>{});
        QCOMPARE(Upd::UruchomFinalizatorPrzyWyjsciu(), downloads);
        QCOMPARE(c.Enabled(), !(downloads && disableAfterInfo));
        QCOMPARE(c.Timer()->isActive(), c.Enabled());
        QCOMPARE(httpLog().count(u"/Pel.upd"_s), 1);
        QCOMPARE(httpLog().contains(u"/Pel/pelmora"_s), downloads);
    }

    // A download that fails reports false and leaves the timer running; DownloadUpdate without
    // an update found does nothing.
    void downloadFails()
    {
        Upd u;
        engine(u, m_http->port());
        TQXUpdateAutoCheck c;
        c.setQXUpdate(&u);
        c.DownloadUpdate();
        QVERIFY(!c.Running());
        c.CheckForNewVersionNow();
        QTRY_VERIFY(!c.Running());
        QVERIFY(c.JestUpdate());
        QVERIFY(QFile::rename(m_srv + u"Pel/pelmora"_s, m_srv + u"Pel/gone"_s));
        QList<bool> koniec;
        c.OnUpdateEnd = [&](TQXUpdateAutoCheck *, bool OK) { koniec << OK; };
        c.DownloadUpdate();
        QTRY_VERIFY(!c.Running());
        QVERIFY(QFile::rename(m_srv + u"Pel/gone"_s, m_srv + u"Pel/pelmora"_s));
        QCOMPARE(koniec, QList<bool>{false});
        QVERIFY(c.Enabled());
        QVERIFY(!Upd::UruchomFinalizatorPrzyWyjsciu());
    }

    // A handler that throws ends that check only: the component is free for the next one.
    void throwingHandler()
    {
        Upd u;
        engine(u, m_http->port());
        TQXUpdateAutoCheck c;
        c.setQXUpdate(&u);
        int wywolania = 0;
        c.OnUpdateAvailable = [&](TQXUpdateAutoCheck *, bool &) {
            ++wywolania;
            throw std::runtime_error("handler");
        };
        for (int i = 1; i <= 2; ++i) {
            c.CheckForNewVersionNow();
            QTRY_VERIFY(!c.Running());
            QCOMPARE(wywolania, i);
        }
    }

    // While a check waits on a server that never answers, further checks and a download start
    // nothing; destroying the component aborts the check and leaves no thread behind.
    void goesAwayWhileChecking()
    {
        RawServer serwer;
        QVERIFY(serwer.port() > 0);
        auto u = std::make_unique<Upd>();
        engine(*u, serwer.port());
        u->TimeOut = 600000; // only the abort can end the wait
        const int watki = watkiProcesu();
        auto c = std::make_unique<TQXUpdateAutoCheck>();
        c->setQXUpdate(u.get());
        int zdarzenia = 0;
        c->OnUpdateAvailable = [&](TQXUpdateAutoCheck *, bool &) { ++zdarzenia; };
        c->OnUpdateEnd = [&](TQXUpdateAutoCheck *, bool) { ++zdarzenia; };
        c->CheckForNewVersionNow();
        QTRY_COMPARE(serwer.connections(), 1);
        c->CheckForNewVersionNow();
        c->DownloadUpdate();
        QTest::qWait(200);
        QCOMPARE(serwer.connections(), 1);
        QVERIFY(c->Running());

        QElapsedTimer t;
        t.start();
        c.reset();
        qInfo("component destroyed %lld ms after the abort of a waiting check", t.elapsed());
        QCOMPARE(watkiProcesu(), watki);
        QCOMPARE(zdarzenia, 0);
        QVERIFY(u->Przerwano());
    }
    // Destroyed while the thread waits for the main thread to raise OnUpdateAvailable (the main
    // thread busy, as after the event loop has ended): the thread is let go, nothing is raised.
    void goesAwayWithEventPending()
    {
        Upd u;
        engine(u, m_http->port());
        auto c = std::make_unique<TQXUpdateAutoCheck>();
        c->setQXUpdate(&u);
        int zdarzenia = 0;
        c->OnUpdateAvailable = [&](TQXUpdateAutoCheck *, bool &Download) {
            ++zdarzenia;
            Download = true;
        };
        c->CheckForNewVersionNow();
        // No event processing here: the found update waits for the main thread.
        QDeadlineTimer limit(10000);
        while (!c->JestUpdate() && !limit.hasExpired())
            QThread::msleep(5);
        QVERIFY(c->JestUpdate());
        c.reset();
        QCoreApplication::processEvents();
        QCOMPARE(zdarzenia, 0);
        QVERIFY(!httpLog().contains(u"/Pel/pelmora"_s));
    }
};

PELMORA_TEST(TestAutoCheck)
#include "tst_autocheck.moc"
