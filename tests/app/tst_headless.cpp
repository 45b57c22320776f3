// SPDX-License-Identifier: MIT
// pelmora -HEADLESS with no display against ewus-sim: the web page, a check, a clean end on SIGTERM.
#include <future>
#include <memory>

#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "config/konfig.h"
#include "simprocess.h"
#include "testrunner.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// The web password: init writes it into the configuration and zaloguj sends it to log in.
const QString kHaslo = u"Tajne-Hasło1"_s;

// Builds a valid number from a fixed date part and a four-digit serial, adding the weighted check
// digit: serial 1 gives head "8001010001", weighted sum 8+9+3+3 = 23, check digit (10 - 3) % 10 =
// 7, so "80010100017".
QString validPesel(int serial)
{
    const QString head = u"800101"_s + u"%1"_s.arg(serial, 4, 10, QLatin1Char('0'));
    static const int weights[] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
    int sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += head.at(i).digitValue() * weights[i];
    return head + QString::number((10 - sum % 10) % 10);
}

} // namespace

class TestHeadless final : public QObject
{
    Q_OBJECT

    sim::SimProcess m_sim;
    // A fresh home per test, created in init, so stored confirmations and the configuration do not
    // carry over between tests.
    std::unique_ptr<QTemporaryDir> m_home;
    QProcessEnvironment m_env;

    // A copy with no display of any kind: neither X, Wayland nor a forced Qt platform.
    std::unique_ptr<QProcess> start(const QString &sw = u"-HEADLESS"_s,
                                    const QString &program = QStringLiteral(PELMORA_PROGRAM_PATH)) const
    {
        // The process gets m_env, which init stripped of display variables, so each run checks
        // that the switch needs no display.
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->start(program, {sw});
        return p;
    }

    // Reads stdout for up to 200 rounds of 100 ms, about 20 s, keeping everything read so far
    // because the address may arrive in pieces; returns 0 when the process ends or no address
    // appears, logging its stderr.
    static int waitForPort(QProcess &p)
    {
        static const QRegularExpression re(u"://localhost:(\\d+)/"_s);
        QByteArray out;
        for (int i = 0; i < 200; ++i) {
            p.waitForReadyRead(100);
            out += p.readAllStandardOutput();
            const auto m = re.match(QString::fromUtf8(out));
            if (m.hasMatch())
                return m.captured(1).toInt();
            if (p.state() == QProcess::NotRunning)
                break;
        }
        qWarning("no address; stderr: %s", p.readAllStandardError().constData());
        return 0;
    }

    // Logs in on the web page; returns the session cookie ("NAME=id"), empty on failure.
    static std::string zaloguj(httplib::Client &cli, const std::string &origin)
    {
        // Keeps only "NAME=value" from Set-Cookie, dropping its attributes after the first ';'.
        const auto ciasteczko = [](const httplib::Response &r) {
            const std::string c = r.get_header_value("Set-Cookie");
            return c.substr(0, c.find(';'));
        };
        // The page is fetched first to confirm it is the login form and to take the cookie it
        // sets, which the login request sends back together with an Origin naming the server's own
        // address.
        auto strona = cli.Get("/");
        if (!strona || strona->status != 200 || strona->body.find("eHaslo") == std::string::npos)
            return {};
        const QByteArray login = QJsonDocument(QJsonObject{{u"haslo"_s, kHaslo}}).toJson(QJsonDocument::Compact);
        auto zal = cli.Post("/api/zaloguj", httplib::Headers{{"Origin", origin}, {"Cookie", ciasteczko(*strona)}},
                            login.toStdString(), "application/json");
        if (!zal || zal->status != 200 || zal->body.find("\"ok\":true") == std::string::npos)
            return {};
        return ciasteczko(*zal);
    }

    static QJsonObject sprawdz(httplib::Client &cli, const std::string &origin, const std::string &cookie,
                               const QString &pesel)
    {
        const QByteArray body = QJsonDocument(QJsonObject{{u"pesel"_s, pesel}}).toJson(QJsonDocument::Compact);
        auto r = cli.Post("/api/sprawdz", httplib::Headers{{"Origin", origin}, {"Cookie", cookie}},
                          body.toStdString(), "application/json");
        // Any failure gives an empty object, so the callers' contains checks fail instead of the
        // test crashing.
        if (!r || r->status != 200)
            return {};
        return QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
    }

    QStringList stored() const { return QDir(m_home->filePath(u"eWUS_Potwierdzenia"_s)).entryList(QDir::Files); }

private slots:
    void init()
    {
        // The simulator knows one account; the configuration below logs in with the same login,
        // password and ID.
        QVERIFY2(m_sim.start({u"--account=TEST1:haslo:1:SWD:123456789"_s}), qPrintable(m_sim.error()));
        m_home = std::make_unique<QTemporaryDir>();
        m_env = QProcessEnvironment::systemEnvironment();
        // Display variables are removed so the program finds no display, and the key and
        // certificate variables so the developer's own settings do not reach it.
        for (const QString &v : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"PELMORA_CONFIG_KEY"_s,
                                 u"PELMORA_WEB_CERT"_s, u"PELMORA_WEB_KEY"_s})
            m_env.remove(v);
        m_env.insert(u"PELMORA_HOME"_s, m_home->path());
        m_env.insert(u"PELMORA_EWUS_URL"_s, m_sim.baseUrl());
        m_env.insert(u"PELMORA_EWUS_CA"_s, m_sim.caFile());

        TKonfig k;
        k.Login = u"TEST1"_s;
        k.Pass = u"haslo"_s;
        k.SW_ID = u"123456789"_s;
        k.srv_Aktywny = true;
        k.srv_WymParam = true; // -HEADLESS stands for -WEB
        // Port 0 leaves the choice to the system; waitForPort reads the chosen one from the
        // program's output.
        k.srv_Port = 0;        // a free port
        k.srv_Haslo = kHaslo;
        k.ZapiszDoPliku(m_home->filePath(u"pelmora.cfl"_s));
    }

    void cleanup() { m_sim.stop(); }

    // SIGTERM while a check waits for the service: the check finishes and its answer is stored.
    void sigtermLetsRunningCheckFinish()
    {
        // The simulator is restarted with a 700 ms delay per answer, and its new base URL is put
        // back into m_env, since a fresh start may change it.
        m_sim.stop();
        QVERIFY2(m_sim.start({u"--account=TEST1:haslo:1:SWD:123456789"_s, u"--latency-ms=700"_s}),
                 qPrintable(m_sim.error()));
        m_env.insert(u"PELMORA_EWUS_URL"_s, m_sim.baseUrl());
        auto p = start();
        const int port = waitForPort(*p);
        QVERIFY(port > 0);
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        httplib::Client cli("127.0.0.1", port);
        const std::string cookie = zaloguj(cli, origin);
        QVERIFY(!cookie.empty());

        const QString pesel = validPesel(2);
        // The check runs on another thread because the request blocks until the program answers,
        // while this thread has to send SIGTERM meanwhile.
        auto wynik = std::async(std::launch::async, [&] { return sprawdz(cli, origin, cookie, pesel); });
        QTest::qWait(400); // the check is on its way (login and check take 1.4 s)
        p->terminate();
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitCode(), 0);
        // get waits for the answer: the terminated program must still complete the running check,
        // reply, store one confirmation and exit with 0.
        QVERIFY(wynik.get().contains(u"wynik"_s));
        QCOMPARE(stored().size(), 1);
    }

    void servesChecksAndEndsCleanly()
    {
        auto p = start();
        const int port = waitForPort(*p);
        QVERIFY(port > 0);

        // A second copy in the same program folder is refused by the lock.
        auto drugi = start(u"-headless:tak"_s);
        QVERIFY(drugi->waitForFinished(20000));
        QCOMPARE(drugi->exitCode(), 1);
        QVERIFY(drugi->readAllStandardError().contains("już uruchomiony"));

        httplib::Client cli("127.0.0.1", port);
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        const std::string cookie = zaloguj(cli, origin);
        QVERIFY(!cookie.empty());
        const QString pesel = validPesel(1);
        QVERIFY(sprawdz(cli, origin, cookie, pesel).contains(u"wynik"_s));

        p->terminate(); // SIGTERM
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 0);
        // After a normal end exactly one confirmation exists, and its file name includes the
        // checked number.
        const QStringList pliki = stored();
        QCOMPARE(pliki.size(), 1);
        QVERIFY(pliki.first().contains(pesel));

        // The port is closed once it has ended.
        httplib::Client po("127.0.0.1", port);
        // A 2 s connection timeout makes the refused connection fail quickly.
        po.set_connection_timeout(2);
        QVERIFY(!po.Get("/"));
    }

    // The web server is a module found beside the program or in ../lib/pelmora (the package's
    // layout); a missing one or one of another build ends the run with a message instead.
    void webModuleFoundOrRefused_data()
    {
        QTest::addColumn<QString>("modul");       // where the module goes, relative to the program's folder
        QTest::addColumn<QString>("plikModulu");  // which module file goes there
        QTest::addColumn<QString>("blad");        // empty: the page is served
        QTest::newRow("package layout") << u"../lib/pelmora/pelmora-web.so"_s << QStringLiteral(PELMORA_WEB_MODULE)
                                        << QString();
        QTest::newRow("no module") << QString() << QString() << u"brak modułu pelmora-web.so"_s;
        QTest::newRow("module of another build") << u"pelmora-web.so"_s << QStringLiteral(PELMORA_FOREIGN_WEB_MODULE)
                                                 << u"pochodzi z innej wersji programu"_s;
    }

    void webModuleFoundOrRefused()
    {
        QFETCH(QString, modul);
        QFETCH(QString, plikModulu);
        QFETCH(QString, blad);
        // The program is copied into a temporary bin folder so the module lookup happens beside
        // the copy, not beside the build.
        QTemporaryDir inst;
        QVERIFY(QDir(inst.path()).mkpath(u"bin"_s));
        const QString program = inst.filePath(u"bin/pelmora"_s);
        QVERIFY(QFile::copy(QStringLiteral(PELMORA_PROGRAM_PATH), program));
        if (!modul.isEmpty()) {
            // cleanPath folds the "bin/../", so "../lib/pelmora/pelmora-web.so" lands in
            // lib/pelmora under the temporary folder.
            const QString cel = QDir::cleanPath(inst.filePath(u"bin/"_s + modul));
            QVERIFY(QDir().mkpath(QFileInfo(cel).path()));
            QVERIFY(QFile::copy(plikModulu, cel));
        }

        auto p = start(u"-HEADLESS"_s, program);
        // An empty expected error means the page must come up and the program must end with 0 on
        // SIGTERM.
        if (blad.isEmpty()) {
            QVERIFY(waitForPort(*p) > 0);
            p->terminate();
            QVERIFY(p->waitForFinished(30000));
            QCOMPARE(p->exitCode(), 0);
            return;
        }
        // Otherwise the program must end by itself, normally, with code 1 and the expected message
        // on stderr.
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 1);
        const QString err = QString::fromLocal8Bit(p->readAllStandardError());
        QVERIFY2(err.contains(blad), qPrintable(err));
    }
};

PELMORA_TEST(TestHeadless)

#include "tst_headless.moc"
