// SPDX-License-Identifier: MIT
// pelmora-tool check against ewus-sim, with the program folder's configuration.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "config/konfig.h"
#include "simprocess.h"
#include "testfiles.h"
#include "testpeers.h"
#include "testrunner.h"
#include "toolrun.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// Folder of helper peer scripts; uploadsBeforeExit starts its HTTP receiver from here.
const QString kPeers = QStringLiteral(PELMORA_PEERS_DIR);

// A valid PESEL of someone born on 1 January 1980, told apart by serial.
QString validPesel(int serial)
{
    // The birth date 800101 plus the serial padded to four digits gives the ten digits that the
    // check digit covers.
    const QString head = u"800101"_s + u"%1"_s.arg(serial, 4, 10, QLatin1Char('0'));
    static const int weights[] = {1, 3, 7, 9, 1, 3, 7, 9, 1, 3};
    int sum = 0;
    for (int i = 0; i < 10; ++i)
        sum += head.at(i).digitValue() * weights[i];
    // The check digit is 10 minus the last digit of the weighted sum, and the outer modulo turns
    // 10 into 0. For serial 0 the head 8001010000 sums to 8 + 9 + 3 = 20, so the check digit is 0
    // and the result is 80010100000.
    return head + QString::number((10 - sum % 10) % 10);
}

// Counts only the requests whose path ends in ServiceBroker, so other calls, such as the logout in
// logsOutAtTheEnd, are left out.
int brokerRequests(const sim::SimProcess &sim)
{
    int n = 0;
    for (const sim::LoggedRequest &r : sim.requests())
        n += r.path.endsWith(u"ServiceBroker"_s) ? 1 : 0;
    return n;
}

} // namespace

class TestToolCheck final : public QObject
{
    Q_OBJECT

    sim::SimProcess m_sim;
    // A fresh temporary home for each test; replacing it in init destroys the previous one along
    // with its folder.
    std::unique_ptr<QTemporaryDir> m_home;
    // The environment handed to every tool run; init points it at the home and at the simulator.
    QProcessEnvironment m_env;

    // The login TEST1 and SW_ID 123456789 match the simulator account started in init, so only
    // pass "haslo" logs in; by default uploads stay off and no HTTP address is set.
    void writeConfig(const QString &pass, TKonfig::TUploadDest dest = TKonfig::udNie, const QString &http = {})
    {
        TKonfig k;
        k.Login = u"TEST1"_s;
        k.Pass = pass;
        k.SW_ID = u"123456789"_s;
        k.UploadDest = dest;
        k.http_Adres = http;
        k.ZapiszDoPliku(m_home->filePath(u"pelmora.cfl"_s));
    }

    ToolRun check(const QStringList &args) const { return runTool(QStringList{u"check"_s} + args, m_env); }

    // Confirmation files stored in the current home, one for each answered number.
    [[nodiscard]] QStringList stored() const
    {
        return QDir(m_home->filePath(u"eWUS_Potwierdzenia"_s)).entryList(QDir::Files);
    }

private slots:
    void init()
    {
        // The simulator is restarted for every test, so its request log starts empty.
        QVERIFY2(m_sim.start({u"--account=TEST1:haslo:1:SWD:123456789"_s}), qPrintable(m_sim.error()));
        m_home = std::make_unique<QTemporaryDir>();
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"PELMORA_HOME"_s, m_home->path());
        // PELMORA_EWUS_URL and PELMORA_EWUS_CA aim the tool at the local simulator and its CA
        // file.
        m_env.insert(u"PELMORA_EWUS_URL"_s, m_sim.baseUrl());
        m_env.insert(u"PELMORA_EWUS_CA"_s, m_sim.caFile());
        // Removed so that a key set in the outer environment does not reach the tool.
        m_env.remove(u"PELMORA_CONFIG_KEY"_s);
        writeConfig(u"haslo"_s);
    }

    void everyOutcome()
    {
        // Three numbers get three different kinds of answer from the simulator and the fourth is
        // malformed; every one of them still gets an output line.
        const ToolRun run = check({u"79060804378"_s, u"55021562501"_s, u"01010153201"_s, u"4405140135a"_s});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, u"79060804378\tdcrOK\teWUŚ: [PESEL 79060804378] | NazwiskoTAK ImięTAK - UBEZPIECZONY\n"
                          u"55021562501\tdcrNieUbezpieczony\teWUŚ: [PESEL 55021562501] | NazwiskoNIE ImięNIE - Brak "
                          u"ubezpieczenia!!!\n"
                          u"01010153201\tdcrBrakWCWU\teWUŚ: [PESEL 01010153201] | Brak pacjenta w CWU!\n"
                          u"4405140135a\tBAD\tPesel nieprawidłowy!\n"_s);
        QCOMPARE(brokerRequests(m_sim), 3); // the bad one never reached the service
        // Only the three answered numbers leave a confirmation file.
        QCOMPARE(stored().size(), 3);
    }

    void allAnsweredExitsZero()
    {
        const ToolRun run = check({u"--no-store"_s, u"79060804378"_s});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.out.startsWith(u"79060804378\tdcrOK\t"_s));
        // With --no-store not a single folder appears in the home, not even an empty confirmation
        // folder.
        QVERIFY(QDir(m_home->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    }

    void loginFailureShownOnce()
    {
        writeConfig(u"zle"_s);
        // The wrong password fails the login on the first number; the second is reported as SKIP
        // rather than sent, so the simulator sees a single request.
        const ToolRun run = check({u"79060804378"_s, u"55021562501"_s});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out,
                 u"79060804378\tdcrBlad\tPodczas logowania do systemu eWUŚ wystąpił błąd: | Brak identyfikacji "
                 u"operatora. Podane parametry logowania są nieprawidłowe.\n"
                 u"55021562501\tSKIP\tnot sent after the failed login\n"_s);
        QCOMPARE(m_sim.requests().size(), 1);
    }

    void csvOfHundred()
    {
        // The list opens with a UTF-8 byte order mark and a header row, and neither may count as a
        // number.
        QByteArray csv = "\xEF\xBB\xBFPESEL;Nazwisko\r\n";
        QStringList expected;
        for (int i = 0; i < 100; ++i) {
            QString pesel = validPesel(i);
            // Rows 3, 13, 23 and so on become 11 characters with a letter, such as 8001010A003;
            // rows 7, 17 and so on lose their check digit and are 10 long.
            if (i % 10 == 3)
                pesel = u"8001010A%1"_s.arg(i, 3, 10, QLatin1Char('0')); // letters
            else if (i % 10 == 7)
                pesel.chop(1); // too short
            // Odd rows are quoted and end in ";Kowalski" and CRLF, even rows are bare and end in
            // ",Nowak" and LF, so both separators and both line ends are read.
            csv += (i % 2 ? "\"" + pesel.toUtf8() + "\";Kowalski\r\n" : pesel.toUtf8() + ",Nowak\n");
            // After rows 0, 25, 50 and 75 an empty line and a line of blanks are added; the count
            // of 100 output lines shows that they are skipped.
            if (i % 25 == 0)
                csv += "\r\n  \n";
            expected << pesel;
        }
        const QString list = m_home->filePath(u"lista.csv"_s);
        QVERIFY(writeWholeFile(list, csv));
        const ToolRun run = check({u"--file"_s, list});
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 100);
        for (int i = 0; i < 100; ++i) {
            const QStringList cols = lines[i].split(u'\t');
            QCOMPARE(cols.size(), 3);
            QCOMPARE(cols[0], expected[i]);
            const bool bad = i % 10 == 3 || i % 10 == 7;
            // Every valid number gets dcrBrakWCWU from this simulator account, and the malformed
            // ones get BAD.
            QCOMPARE(cols[1], bad ? u"BAD"_s : u"dcrBrakWCWU"_s);
        }
        // 100 rows minus 20 malformed ones leaves 80 checks sent.
        QCOMPARE(brokerRequests(m_sim), 80);
    }

    void uploadsBeforeExit()
    {
        PeerProcess peer;
        const QString root = m_home->filePath(u"received"_s);
        QDir().mkpath(root);
        // A Python receiver that stores each upload under root and listens on the port it reports.
        QVERIFY2(peer.start(systemPython(), {kPeers + u"/httpreceiver.py"_s, u"--root"_s, root}),
                 qPrintable(peer.errors()));
        writeConfig(u"haslo"_s, TKonfig::udHTTP, u"http://127.0.0.1:%1/"_s.arg(peer.port()));
        // The exit code is 0 although the second number is answered as uninsured, so that answer
        // alone does not count as a failure.
        QCOMPARE(check({u"79060804378"_s, u"55021562501"_s}).exitCode, 0);
        // Both confirmations have arrived as JSON before the tool exits, and the
        // eWUS_PotwierdzeniaFTP folder holds nothing.
        QCOMPARE(QDir(root).entryList({u"*.json"_s}, QDir::Files).size(), 2);
        QVERIFY(QDir(m_home->filePath(u"eWUS_PotwierdzeniaFTP"_s)).entryList(QDir::Files).isEmpty());
    }

    // Without a login nothing is sent: empty credentials only earn the service's refusal.
    void noLoginSendsNothing()
    {
        TKonfig k;
        k.Pass = u"haslo"_s;
        k.ZapiszDoPliku(m_home->filePath(u"pelmora.cfl"_s));
        // The first pass runs with a file that holds only the password and the second with no
        // file; both must name the file and point to "config set".
        for (bool withFile : {true, false}) {
            if (!withFile)
                QVERIFY(QFile::remove(m_home->filePath(u"pelmora.cfl"_s)));
            const ToolRun run = check({u"79060804378"_s});
            QCOMPARE(run.exitCode, 2);
            QVERIFY(run.out.isEmpty());
            QVERIFY2(run.err.contains(m_home->filePath(u"pelmora.cfl"_s)) && run.err.contains(u"config set"_s),
                     qPrintable(run.err));
        }
        // Neither pass reached the simulator.
        QVERIFY(m_sim.requests().isEmpty());
    }

    // A cut-short file would log in with a password cut to its first letters.
    void truncatedConfigurationSendsNothing()
    {
        const QString file = m_home->filePath(u"pelmora.cfl"_s);
        const QByteArray whole = readWholeFile(file);
        // Cuts the last 30 bytes off the file saved in init.
        QVERIFY(writeWholeFile(file, whole.left(whole.size() - 30)));
        const ToolRun run = check({u"79060804378"_s});
        // A damaged file exits 1 where a missing login exits 2, and the message names the file.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(file), qPrintable(run.err));
        QVERIFY(m_sim.requests().isEmpty());
    }

    // One session per run: the last request of the run ends it.
    void logsOutAtTheEnd()
    {
        QCOMPARE(check({u"--no-store"_s, u"79060804378"_s, u"55021562501"_s}).exitCode, 0);
        const QList<sim::LoggedRequest> requests = m_sim.requests();
        // Two broker requests plus the closing logout leave one more request in the log.
        QCOMPARE(requests.size(), 4);
        QVERIFY(requests.last().body.contains("<logout"));
        QCOMPARE(brokerRequests(m_sim), 2);
    }

    void exchangeErrorReasonOnStderr()
    {
        // This simulator faults on the broker call and closes the connection; its base URL is read
        // again after the restart.
        QVERIFY(m_sim.start({u"--account=TEST1:haslo:1:SWD:123456789"_s, u"--fault-on=broker"_s, u"--close"_s}));
        m_env.insert(u"PELMORA_EWUS_URL"_s, m_sim.baseUrl());
        const ToolRun run = check({u"79060804378"_s});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.startsWith(u"79060804378\tdcrBlad\t"_s), qPrintable(run.out));
        const QString prefix = u"pelmora-tool check: 79060804378: the exchange failed: "_s;
        QVERIFY2(run.err.contains(prefix), qPrintable(run.err));
        QVERIFY(run.err.section(prefix, 1).trimmed().size() > 3); // the transport's own words follow
    }

    void unwritableConfirmationWarns()
    {
        // A plain file stands where the confirmation folder would go.
        QVERIFY(writeWholeFile(m_home->filePath(u"eWUS_Potwierdzenia"_s), "not a folder"));
        const ToolRun run = check({u"79060804378"_s});
        // Standard output is the same as after a successful store; only standard error carries the
        // warning.
        QCOMPARE(run.out, u"79060804378\tdcrOK\teWUŚ: [PESEL 79060804378] | NazwiskoTAK ImięTAK - UBEZPIECZONY\n"_s);
        QVERIFY2(run.err.contains(u"79060804378: the confirmation could not be written"_s), qPrintable(run.err));
    }

    // Names and texts from the service cannot drive the terminal.
    void serviceControlCharactersEscaped()
    {
        // Builds a broker answer whose first name holds ESC sequences, a BEL and the two-byte
        // UTF-8 form of the C1 control U+009B, then restarts the simulator to serve it for the
        // broker call.
        QByteArray body = readWholeFile(QStringLiteral(PELMORA_EWUS_TESTDATA) + u"/check_insured.xml"_s);
        QVERIFY(body.contains("<ns2:imie>Łucja</ns2:imie>"));
        body.replace("<ns2:imie>Łucja</ns2:imie>", "<ns2:imie>Łu\x1b[2J\x1b]0;x\acja\xc2\x9b</ns2:imie>");
        const QString bodyFile = m_sim.tempPath(u"body.xml"_s);
        QVERIFY(writeWholeFile(bodyFile, body));
        QVERIFY(m_sim.start(
            {u"--account=TEST1:haslo:1:SWD:123456789"_s, u"--fault-on=broker"_s, u"--body-file="_s + bodyFile}));
        m_env.insert(u"PELMORA_EWUS_URL"_s, m_sim.baseUrl());
        const ToolRun run = check({u"--no-store"_s, u"02070803628"_s});
        // Each control shows as a \x escape of its code point, so the name cannot act on the
        // terminal.
        QVERIFY2(run.out.contains(u"Łu\\x1b[2J\\x1b]0;x\\x07cja\\x9b"_s), qPrintable(run.out));
        // Apart from tab and newline, every character left is at least 0x20.
        for (const QChar ch : run.out)
            QVERIFY(ch == u'\n' || ch == u'\t' || ch.unicode() >= 0x20);
    }

    // Waiting confirmations are announced with their number, and what is left is told.
    void uploadProgressOnStderr()
    {
        writeConfig(u"haslo"_s, TKonfig::udHTTP, u"http://127.0.0.1:1/"_s); // nothing listens there
        const ToolRun run = check({u"79060804378"_s, u"55021562501"_s});
        // Failed uploads leave the exit code at 0; standard error alone reports them.
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains(u"sending 2 waiting confirmation(s)"_s), qPrintable(run.err));
        QVERIFY2(run.err.contains(u"2 confirmation(s) not sent"_s), qPrintable(run.err));
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("--file without name") << QStringList{u"--file"_s};
        QTest::newRow("unknown option") << QStringList{u"--fast"_s, u"79060804378"_s};
        // Numbers and --file cannot be given together.
        QTest::newRow("both") << QStringList{u"79060804378"_s, u"--file"_s, u"x.csv"_s};
        // A list file that cannot be read is also a usage error with exit 2.
        QTest::newRow("missing list") << QStringList{u"--file"_s, u"/nonexistent/x.csv"_s};
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QCOMPARE(check(args).exitCode, 2);
        // No usage error reaches the simulator.
        QVERIFY(m_sim.requests().isEmpty());
    }
};

PELMORA_TEST(TestToolCheck)
#include "tst_toolcheck.moc"
