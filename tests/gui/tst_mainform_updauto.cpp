// SPDX-License-Identifier: MIT
// The main window's update engine and automatic check: inert as the window sets them up, and a
// window closed while a check waits on a server that never answers goes without hanging.
#include <memory>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "config/konfig.h"
#include "entitlement/checkservice.h"
#include "ewus/qx_ewus.h"
#include "gui/mainform.h"
#include "gui/qxstorageokna.h"
#include "gui/skalaformy.h"
#include "rawserver.h"
#include "storage/qxdatastoragexml.h"
#include "storage/wspolnyxml.h"
#include "testrunner.h"
#include "update/qxupdate.h"
#include "update/qxupdateautocheck.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

int watkiProcesu()
{
    return int(QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

class TestMainFormUpdAuto final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    std::unique_ptr<TSerwisSprawdzania> m_serwis;
    std::unique_ptr<TMainForm> m_okno;

    TMainForm *okno()
    {
        m_serwis = std::make_unique<TSerwisSprawdzania>(TKonfig(), std::make_unique<Tqx_eWUS>(), m_home.path());
        m_okno = std::make_unique<TMainForm>(*m_serwis);
        m_okno->show();
        if (!QTest::qWaitForWindowExposed(m_okno.get()))
            qWarning("window not exposed");
        return m_okno.get();
    }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        const QString plik = m_home.filePath(u"pelmora.xml"_s);
        QFile::remove(plik);
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(plik));
        UruchomUslugiOkien();
        GlobalnaSkalaFormy().SetSkala(100);
    }

    void cleanup()
    {
        m_okno.reset();
        WspolnyXML().SetAutoZapis(false);
        UstawWspolnyXML(nullptr);
        m_serwis.reset();
    }

    // As the window sets them up: the check runs on its timer but finds nothing and sends nothing.
    void inert()
    {
        TMainForm *w = okno();
        TQXUpdateAutoCheck *c = w->QXUpdateAutoCheck1;
        QVERIFY(c);
        QCOMPARE(c->QXUpdate(), &w->qxUpdate());
        QVERIFY(!c->AutoUpdate());
        QVERIFY(c->Enabled());
        QVERIFY(c->Timer()->isActive());
        QCOMPARE(c->IntervalMin(), 30);
        QVERIFY(c->DisableAfterInfo());
        QVERIFY(c->OnUpdateAvailable);
        QVERIFY(c->OnUpdateEnd);
        QVERIFY(w->qxUpdate().ProgramID.isEmpty());
        QCOMPARE(w->qxUpdate().Pliki().Count(), 0);
        QVERIFY(!w->qxUpdate().PobierzBraki);

        c->CheckForNewVersionNow();
        QTRY_VERIFY(!c->Running());
        QVERIFY(!c->JestUpdate());
        QVERIFY(c->Enabled());
        QVERIFY(w->qxUpdate().UpdPliki().empty());
    }

    // The window goes while its automatic check waits for a server that never answers: the
    // check is cut, nothing is raised, and no thread is left behind.
    void closesWhileChecking()
    {
        RawServer serwer;
        QVERIFY(serwer.port() > 0);
        TMainForm *w = okno();
        TQXUpdate &u = w->qxUpdate();
        u.ProgramID = u"Pel"_s;
        u.SetURI(u"http://127.0.0.1:%1"_s.arg(serwer.port()));
        u.TimeOut = 600000; // only the abort can end the wait
        u.UstawSciezkeProgramu(m_home.filePath(u"pelmora"_s));
        u.Pliki().Add({u"pelmora"_s, u"1.0"_s, m_home.filePath(u"pelmora"_s)});
        int zdarzenia = 0;
        w->QXUpdateAutoCheck1->OnUpdateAvailable = [&](TQXUpdateAutoCheck *, bool &) { ++zdarzenia; };
        const int watki = watkiProcesu();
        w->QXUpdateAutoCheck1->CheckForNewVersionNow();
        QTRY_COMPARE(serwer.connections(), 1);
        QVERIFY(w->QXUpdateAutoCheck1->Running());

        QElapsedTimer t;
        t.start();
        QVERIFY(w->close());
        m_okno.reset();
        qInfo("main window closed and destroyed in %lld ms while its update check waited", t.elapsed());
        QCOMPARE(zdarzenia, 0);
        QVERIFY(watkiProcesu() <= watki);
    }
};

PELMORA_TEST(TestMainFormUpdAuto)
#include "tst_mainform_updauto.moc"
