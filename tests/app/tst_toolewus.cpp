// SPDX-License-Identifier: MIT
// pelmora-tool ewus password and the version-5 check output against ewus-sim.
#include <QTemporaryDir>
#include <QTest>

#include "config/konfig.h"
#include "simprocess.h"
#include "testfiles.h"
#include "testrunner.h"
#include "toolrun.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

const auto Changed = u"Hasło zostało zmienione. Zmiana zostanie zatwierdzona po powtórnym zalogowaniu operatora.\n"_s;

} // namespace

// Every test runs the tool as a child process against a simulator and a temporary home directory;
// init builds both anew before each test, so no configuration or simulator request count carries
// over from an earlier test.
class TestToolEwus final : public QObject
{
    Q_OBJECT

    std::unique_ptr<sim::SimProcess> m_sim;
    std::unique_ptr<QTemporaryDir> m_home;
    // Environment given to every tool run: it points the tool at the temporary home, the
    // simulator's URL and its CA file.
    QProcessEnvironment m_env;

    [[nodiscard]] QString configFile() const { return m_home->filePath(u"pelmora.cfl"_s); }

    // Login and software ID match the account the simulator is started with in init, so only the
    // password and the version (2 unless given) vary between tests.
    void writeConfig(const QString &pass, int wersja = 2)
    {
        TKonfig k;
        k.Login = u"TEST1"_s;
        k.Pass = pass;
        k.SW_ID = u"123456789"_s;
        k.CWU_Wersja = static_cast<std::uint8_t>(wersja);
        k.ZapiszDoPliku(configFile());
    }

    // On a read failure it returns a marker string, so a comparison fails with a visible value
    // instead of an empty one.
    [[nodiscard]] QString storedPass() const
    {
        TKonfig k;
        return k.CzytajZPliku(configFile()) ? k.Pass : u"(unreadable)"_s;
    }

    // The new password goes in on stdin; extra arguments follow "ewus password", which the refusal
    // row that passes the password as an argument relies on.
    ToolRun password(const QByteArray &input, const QStringList &extra = {}) const
    {
        return runToolWithInput(QStringList{u"ewus"_s, u"password"_s} + extra, m_env, input);
    }

    // Counts every request the simulator recorded; refusals only asks whether it is above zero,
    // that is, whether anything was sent at all.
    [[nodiscard]] int authRequests() const { return int(m_sim->requests().size()); }

private slots:
    void init()
    {
        m_sim = std::make_unique<sim::SimProcess>();
        // The simulator account's login, password and software ID are the ones writeConfig writes
        // below, so the starting configuration logs in.
        QVERIFY2(m_sim->start({u"--account=TEST1:Stare-haslo1:1:SWD:123456789"_s}), qPrintable(m_sim->error()));
        m_home = std::make_unique<QTemporaryDir>();
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"PELMORA_HOME"_s, m_home->path());
        m_env.insert(u"PELMORA_EWUS_URL"_s, m_sim->baseUrl());
        m_env.insert(u"PELMORA_EWUS_CA"_s, m_sim->caFile());
        // Removed so a value set in the environment that runs the tests cannot reach the tool
        // runs.
        m_env.remove(u"PELMORA_CONFIG_KEY"_s);
        writeConfig(u"Stare-haslo1"_s);
    }

    // Only the simulator is stopped here; m_home and m_env are replaced by the next init.
    void cleanup() { m_sim.reset(); }

    // The new password, given once or with its repeat, is sent, stored, and the next check uses it.
    void changedAndStored_data()
    {
        QTest::addColumn<QByteArray>("input");
        // The password holds &, <, " and >, so the stored-value check shows they come back
        // unaltered after the round trip.
        QTest::newRow("once") << QByteArray("N&owe<\"haslo>2\n");
        QTest::newRow("with repeat, CRLF") << QByteArray("N&owe<\"haslo>2\r\nN&owe<\"haslo>2\r\n");
        QTest::newRow("no final line break") << QByteArray("N&owe<\"haslo>2");
    }

    void changedAndStored()
    {
        QFETCH(QByteArray, input);
        const ToolRun run = password(input);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, Changed);
        QVERIFY(!run.err.contains(u"N&owe"_s));
        QCOMPARE(storedPass(), u"N&owe<\"haslo>2"_s);
        // A later check with the same environment must succeed, which shows the stored password is
        // the one the simulator now accepts.
        const ToolRun check = runTool({u"check"_s, u"--no-store"_s, u"79060804378"_s}, m_env);
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
    }

    // Refused by the service or by the input rules: the configuration stays byte for byte.
    void refusals_data()
    {
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("message"); // in stdout for exit 1, in stderr for exit 2
        // Exit 1 rows reach the service and are refused there, so sent is true; every exit 2 row
        // is rejected before any request is made.
        QTest::newRow("rules not met") << u"Stare-haslo1"_s << QByteArray("krotkie\n") << QStringList() << 1 << true
                                       << u"Nowe hasło nie spełnia wymagań"_s;
        // The configuration holds a wrong old password, so the service refuses to identify the
        // operator.
        QTest::newRow("wrong old password") << u"zle"_s << QByteArray("Nowe-haslo-2\n") << QStringList() << 1 << true
                                            << u"Brak identyfikacji operatora"_s;
        QTest::newRow("repeat differs") << u"Stare-haslo1"_s << QByteArray("Nowe-haslo-2\nNowe-haslo-3\n")
                                        << QStringList() << 2 << false << u"repeated password differs"_s;
        QTest::newRow("empty") << u"Stare-haslo1"_s << QByteArray() << QStringList() << 2 << false
                               << u"no new password"_s;
        // Three lines are more than the password and its repeat.
        QTest::newRow("three lines") << u"Stare-haslo1"_s << QByteArray("a\na\na\n") << QStringList() << 2 << false
                                     << u"more than"_s;
        QTest::newRow("control character") << u"Stare-haslo1"_s << QByteArray("Nowe\x1bhaslo2\n") << QStringList() << 2
                                           << false << u"control character"_s;
        QTest::newRow("password as argument")
            << u"Stare-haslo1"_s << QByteArray("Nowe-haslo-2\n") << QStringList{u"Nowe-haslo-2"_s} << 2 << false
            << u"never from the command line"_s;
    }

    void refusals()
    {
        QFETCH(QString, pass);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(bool, sent);
        QFETCH(QString, message);
        writeConfig(pass);
        const QByteArray before = readWholeFile(configFile());
        const ToolRun run = password(input, args);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2((exitCode == 1 ? run.out : run.err).contains(message), qPrintable(run.out + run.err));
        // A byte-for-byte comparison also catches a rewrite that keeps the same values, which
        // storedPass would miss.
        QCOMPARE(readWholeFile(configFile()), before);
        QCOMPARE(authRequests() > 0, sent);
        QVERIFY(!run.out.contains(u"Nowe-haslo"_s) && !run.err.contains(u"Nowe-haslo"_s));
    }

    void unreachableServiceStoresNothing()
    {
        // Port 1 on the local host is expected to refuse the connection, so the tool must report
        // the failure with exit 1 and leave the file untouched.
        m_env.insert(u"PELMORA_EWUS_URL"_s, u"https://127.0.0.1:1"_s);
        const QByteArray before = readWholeFile(configFile());
        const ToolRun run = password("Nowe-haslo-2\n");
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.out.startsWith(u"Błąd połączenia"_s), qPrintable(run.out));
        QCOMPARE(readWholeFile(configFile()), before);
    }

    // Version 5: each information is one " | KOD: wartość" item after the message, escaped.
    void checkShowsInformations()
    {
        writeConfig(u"Stare-haslo1"_s, 5);
        ToolRun run =
            runTool({u"check"_s, u"--no-store"_s, u"02082642235"_s, u"44051401359"_s, u"79060804378"_s}, m_env);
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split(u'\n');
        // Three result lines plus the empty string that split leaves after the final line break.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], u"02082642235\tdcrOK\teWUŚ: [PESEL 02082642235] | NazwiskoUKR ImięUKR - UBEZPIECZONY | "
                           "UKR: Pacjent posiada uprawnienie do świadczeń opieki zdrowotnej na mocy Ustawy z dnia 12 "
                           "marca 2022 r. o pomocy obywatelom Ukrainy w związku z konfliktem zbrojnym na terytorium "
                           "tego państwa | IZOLACJA DOMOWA: Pacjent podlega izolacji domowej do dnia 23-02-2025"_s);
        // This patient's information carries markup, quotes, CR LF and an escape sequence: the
        // tags and quotes stay as they are, while CR, LF and ESC are written as \x0d, \x0a and
        // \x1b, so the result stays on one line.
        QVERIFY2(lines[1].endsWith(u"UBEZPIECZONY | <b>UKR</b>: a & \"b\"\\x0d\\x0a\\x1b[31m<i>c</i>"_s),
                 qPrintable(lines[1]));
        QCOMPARE(lines[2], u"79060804378\tdcrOK\teWUŚ: [PESEL 79060804378] | NazwiskoTAK ImięTAK - UBEZPIECZONY"_s);

        // With version 2 the same PESEL gives the message alone, without the " | KOD: wartość"
        // items.
        writeConfig(u"Stare-haslo1"_s, 2);
        run = runTool({u"check"_s, u"--no-store"_s, u"02082642235"_s}, m_env);
        QCOMPARE(run.out, u"02082642235\tdcrOK\teWUŚ: [PESEL 02082642235] | NazwiskoUKR ImięUKR - UBEZPIECZONY\n"_s);
    }
};

PELMORA_TEST(TestToolEwus)
#include "tst_toolewus.moc"
