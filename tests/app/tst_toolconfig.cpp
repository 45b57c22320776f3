// SPDX-License-Identifier: MIT
#include <memory>
#include <vector>

#include <sys/stat.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "config/konfig.h"
#include "config/konfigpola.h"
#include "testfiles.h"
#include "testrunner.h"
#include "toolrun.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// The expected show output with no file present: 22 settings, one NAME=VALUE line each, in the
// tool's fixed order.
const QString kDefaults = u"HasloCfg=\nSW_Nazwa=\nLogin=\nPass=\nSW_ID=\nOddzial=1\nLekarz=F\nUploadDest=0\n"
                          u"ftp_Host=\nftp_Port=21\nftp_User=\nftp_Pass=\nftp_Passive=T\nftp_SSL=F\nhttp_Adres=\n"
                          u"srv_Aktywny=F\nsrv_Port=80\nsrv_Haslo=\nsrv_Minim=F\nsrv_WymParam=F\nMFA_Sekret=\n"
                          u"CWU_Wersja=2\n"_s;

unsigned fileMode(const QString &name)
{
    struct stat st
    {
    };
    // lstat reads the link itself rather than following it; on failure 0xFFFF is returned, which
    // can never equal a 12-bit mode masked by 07777.
    if (::lstat(QFile::encodeName(name).constData(), &st) != 0)
        return 0xFFFF;
    return st.st_mode & 07777;
}

} // namespace

class TestToolConfig final : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;
    // The environment for tool runs, reset in init for each test.
    QProcessEnvironment m_env;

    // The path the tool uses for its configuration in this home.
    [[nodiscard]] QString configFile() const { return m_home->filePath(u"pelmora.cfl"_s); }
    ToolRun config(const QStringList &args) const { return runTool(QStringList{u"config"_s} + args, m_env); }

private slots:
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"PELMORA_HOME"_s, m_home->path());
        m_env.remove(u"PELMORA_CONFIG_KEY"_s);
        // Also set in this process, so TKonfig calls made here see the same home, and no key, as
        // the tool.
        qputenv("PELMORA_HOME", QFile::encodeName(m_home->path()));
        qunsetenv("PELMORA_CONFIG_KEY");
    }

    void showDefaultsWithoutFile()
    {
        const ToolRun run = config({u"show"_s});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, kDefaults);
        QVERIFY(run.err.isEmpty());
        // Showing the defaults does not create the file.
        QVERIFY(!QFile::exists(configFile()));
    }

    void setThenShowRoundTripsEveryField()
    {
        // The values carry quotes, ampersands, angle brackets, Polish letters and extra equals
        // signs; the list follows the output order so that it can be joined and compared directly.
        const QStringList assignments{u"HasloCfg=cfg&<pass>"_s,
                                      u"SW_Nazwa=Gabinet \"Łódź\""_s,
                                      u"Login=jan.kowalski"_s,
                                      u"Pass=zażółć'gęślą"_s,
                                      u"SW_ID=123"_s,
                                      u"Oddzial=12"_s,
                                      u"Lekarz=T"_s,
                                      u"UploadDest=2"_s,
                                      u"ftp_Host=ftp.example.pl"_s,
                                      u"ftp_Port=2121"_s,
                                      u"ftp_User=u"_s,
                                      u"ftp_Pass=p=q"_s,
                                      u"ftp_Passive=F"_s,
                                      u"ftp_SSL=T"_s,
                                      u"http_Adres=https://x/?a=1&b=2"_s,
                                      u"srv_Aktywny=T"_s,
                                      u"srv_Port=8080"_s,
                                      u"srv_Haslo=www"_s,
                                      u"srv_Minim=T"_s,
                                      u"srv_WymParam=T"_s,
                                      u"MFA_Sekret=JBSWY3DPEHPK3PXP"_s,
                                      u"CWU_Wersja=5"_s};
        ToolRun run = config(QStringList{u"set"_s} + assignments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        run = config({u"show"_s, u"--reveal"_s});
        QCOMPARE(run.exitCode, 0);
        // With --reveal every value prints exactly as it was set.
        QCOMPARE(run.out, assignments.join(u'\n') + u'\n');

        run = config({u"show"_s});
        // Without --reveal exactly five secret fields are masked, in this order.
        QCOMPARE(run.out.split(u'\n').filter(u"***"_s),
                 QStringList(
                     {u"HasloCfg=***"_s, u"Pass=***"_s, u"ftp_Pass=***"_s, u"srv_Haslo=***"_s, u"MFA_Sekret=***"_s}));
        QVERIFY(!run.out.contains(u"www"_s) && !run.out.contains(u"JBSWY"_s));

        TKonfig k;
        // Reading the file in this process checks, field by field through ZnajdzPole and
        // WartoscPola, that what the tool wrote is what TKonfig loads.
        QVERIFY(k.CzytajZPliku(TKonfig::PodajNazwePliku(u"pelmora"_s)));
        for (const QString &assignment : assignments) {
            // Splits at the first '=', so "ftp_Pass=p=q" keeps "p=q" as its value.
            const qsizetype equals = assignment.indexOf(u'=');
            QCOMPARE(WartoscPola(k, *ZnajdzPole(assignment.left(equals))), assignment.mid(equals + 1));
        }
    }

    void setAcceptsNamesAndWords_data()
    {
        QTest::addColumn<QString>("assignment");
        QTest::addColumn<QString>("shown");
        // Names match whatever their case and show in their canonical spelling.
        QTest::newRow("name case") << u"FTP_PORT=990"_s << u"ftp_Port=990"_s;
        QTest::newRow("bool true") << u"lekarz=true"_s << u"Lekarz=T"_s;
        QTest::newRow("bool f") << u"ftp_Passive=f"_s << u"ftp_Passive=F"_s;
        QTest::newRow("upload Nie") << u"UploadDest=Nie"_s << u"UploadDest=0"_s;
        QTest::newRow("upload ftp") << u"UploadDest=ftp"_s << u"UploadDest=1"_s;
        QTest::newRow("upload HTTP") << u"UploadDest=HTTP"_s << u"UploadDest=2"_s;
        // Oddzial is clamped to 1 to 16: 0 shows as 1, while 200 and 255 show as 16; 256 and -1
        // are refused in badInputWritesNothing.
        QTest::newRow("oddzial 0") << u"Oddzial=0"_s << u"Oddzial=1"_s;
        QTest::newRow("oddzial 200") << u"Oddzial=200"_s << u"Oddzial=16"_s;
        QTest::newRow("oddzial 255") << u"Oddzial=255"_s << u"Oddzial=16"_s;
        QTest::newRow("empty secret") << u"Pass="_s << u"Pass="_s;
        // 4096 characters is the longest text accepted; 4097 is refused.
        QTest::newRow("longest text") << u"SW_Nazwa="_s + QString(4096, u'x') << u"SW_Nazwa="_s + QString(4096, u'x');
    }

    void setAcceptsNamesAndWords()
    {
        QFETCH(QString, assignment);
        QFETCH(QString, shown);
        QCOMPARE(config({u"set"_s, assignment}).exitCode, 0);
        const ToolRun run = config({u"show"_s});
        QVERIFY2(run.out.split(u'\n').contains(shown), qPrintable(run.out));
    }

    void badInputWritesNothing_data()
    {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown name") << QStringList{u"Login=x"_s, u"Haslo=y"_s} << u"unknown setting \"Haslo\""_s;
        QTest::newRow("legacy name") << QStringList{u"ftp_Zapisz=T"_s} << u"unknown setting \"ftp_Zapisz\""_s;
        QTest::newRow("bad port") << QStringList{u"Login=x"_s, u"srv_Port=70000"_s} << u"srv_Port"_s;
        QTest::newRow("bad bool") << QStringList{u"Lekarz=yes"_s} << u"Lekarz"_s;
        QTest::newRow("bad upload") << QStringList{u"UploadDest=SFTP"_s} << u"UploadDest"_s;
        QTest::newRow("bad oddzial") << QStringList{u"Oddzial=-1"_s} << u"Oddzial"_s;
        QTest::newRow("oddzial 256") << QStringList{u"Oddzial=256"_s} << u"Oddzial"_s;
        QTest::newRow("no equals") << QStringList{u"Login"_s} << u"NAME=VALUE"_s;
        QTest::newRow("text too long") << QStringList{u"SW_Nazwa="_s + QString(4097, u'x')} << u"SW_Nazwa"_s;
        QTest::newRow("version 3") << QStringList{u"Login=x"_s, u"CWU_Wersja=3"_s} << u"2 or 5"_s;
        QTest::newRow("version text") << QStringList{u"CWU_Wersja=v5"_s} << u"CWU_Wersja"_s;
        QTest::newRow("secret too long") << QStringList{u"MFA_Sekret="_s + QString(5000, u'A')} << u"4096"_s;
    }

    void badInputWritesNothing()
    {
        QFETCH(QStringList, assignments);
        QFETCH(QString, message);
        // Creates a file first, so there is something that a failed set could damage.
        QCOMPARE(config({u"set"_s, u"Login=old"_s}).exitCode, 0);
        const QByteArray before = readWholeFile(configFile());
        // Several rows put a valid assignment before the bad one; the set is all or nothing, so
        // not even Login=x is saved.
        const ToolRun run = config(QStringList{u"set"_s} + assignments);
        // Bad input exits 2, and the file must stay byte-for-byte as it was.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QCOMPARE(readWholeFile(configFile()), before);
    }

    // Whatever the slip, a value typed for a secret never reaches the output.
    void secretsNeverPrinted_data()
    {
        QTest::addColumn<QStringList>("args");
        const QString secret = u"S3kr3t-Xq9"_s;
        QTest::newRow("name and value apart") << QStringList{u"set"_s, u"Pass"_s, secret};
        QTest::newRow("colon for equals") << QStringList{u"set"_s, u"Pass:"_s + secret};
        QTest::newRow("secret in a Boolean") << QStringList{u"set"_s, u"Lekarz="_s + secret};
        QTest::newRow("secret in a port") << QStringList{u"set"_s, u"srv_Port="_s + secret};
        QTest::newRow("secret too long") << QStringList{u"set"_s, u"Pass="_s + secret + QString(4096, u'x')};
        QTest::newRow("show after set") << QStringList{u"show"_s};
    }

    void secretsNeverPrinted()
    {
        QFETCH(QStringList, args);
        // Stores the secret in two fields first, so the "show after set" row has something it
        // could leak.
        QCOMPARE(config({u"set"_s, u"Pass=S3kr3t-Xq9"_s, u"srv_Haslo=S3kr3t-Xq9"_s}).exitCode, 0);
        const ToolRun run = config(args);
        QVERIFY2(!run.out.contains(u"S3kr3t"_s) && !run.err.contains(u"S3kr3t"_s), qPrintable(run.out + run.err));
    }

    // Secrets kept off the command line: NAME=VALUE lines on standard input, values exact.
    void setFromStandardInput()
    {
        // Windows line ends and blank lines are accepted, and a value may hold spaces and further
        // '=' signs and is kept whole.
        const QByteArray input = "Pass=z spacjami = i znakiem\r\n\nMFA_Sekret=JBSWY3DPEHPK3PXP\nLogin=jan\n"_ba;
        // Assignments on the command line are combined with those read from standard input.
        ToolRun run = runToolWithInput({u"config"_s, u"set"_s, u"--stdin"_s, u"SW_ID=9"_s}, m_env, input);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        run = config({u"show"_s, u"--reveal"_s});
        const QStringList lines = run.out.split(u'\n');
        for (const QString &expected :
             {u"Pass=z spacjami = i znakiem"_s, u"MFA_Sekret=JBSWY3DPEHPK3PXP"_s, u"Login=jan"_s, u"SW_ID=9"_s})
            QVERIFY2(lines.contains(expected), qPrintable(run.out));

        const QByteArray before = readWholeFile(configFile());
        run = runToolWithInput({u"config"_s, u"set"_s, u"--stdin"_s}, m_env, "Login=x\nPass tajne-haslo\n"_ba);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(u"line 2 of standard input"_s) && !run.err.contains(u"tajne"_s), qPrintable(run.err));
        QCOMPARE(readWholeFile(configFile()), before);

        // Empty standard input is refused too.
        run = runToolWithInput({u"config"_s, u"set"_s, u"--stdin"_s}, m_env, {});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(readWholeFile(configFile()), before);
    }

    // "ключ" and "????" would both become "????" in the code page and open the same file.
    void configKeyOutsideCodePageRefused()
    {
        m_env.insert(u"PELMORA_CONFIG_KEY"_s, u"ключ"_s);
        // Both set and show fail with exit 1 and name the variable and the code page, never
        // echoing the key.
        for (const QStringList &args : {QStringList{u"set"_s, u"Login=x"_s}, QStringList{u"show"_s}}) {
            const ToolRun run = config(args);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(u"PELMORA_CONFIG_KEY"_s) && run.err.contains(u"Windows-1250"_s),
                     qPrintable(run.err));
            QVERIFY(!run.err.contains(u"ключ"_s));
            QVERIFY(run.out.isEmpty());
        }
        QVERIFY(!QFile::exists(configFile()));
        m_env.insert(u"PELMORA_CONFIG_KEY"_s, u"zażółć"_s); // inside the code page: accepted
        QCOMPARE(config({u"set"_s, u"Login=x"_s}).exitCode, 0);
    }

    // Settings are printed one line each, whatever they hold: control characters show escaped.
    void controlCharactersShownEscaped()
    {
        // A single argument whose value holds an OSC sequence, a BEL, CR LF, text that looks like
        // a second assignment, and U+202E.
        QCOMPARE(config({u"set"_s, u"SW_Nazwa=a\x1b]0;tytul\ab\r\nSW_ID=666\u202Ec"_s}).exitCode, 0);
        const ToolRun run = config({u"show"_s});
        // Still 22 lines, so the embedded CR LF did not split the value.
        QCOMPARE(run.out.count(u'\n'), 22);
        QVERIFY2(run.out.split(u'\n').contains(u"SW_Nazwa=a\\x1b]0;tytul\\x07b\\x0d\\x0aSW_ID=666\\u202ec"_s),
                 qPrintable(run.out));
        // SW_ID stays empty, so the embedded "SW_ID=666" was not taken as a setting.
        QVERIFY(run.out.split(u'\n').contains(u"SW_ID="_s));
    }

    void otherKeyFileIsNotOverwritten()
    {
        // Writes the file under another key, then removes the key again.
        m_env.insert(u"PELMORA_CONFIG_KEY"_s, u"innyklucz1"_s);
        QCOMPARE(config({u"set"_s, u"Login=jan"_s}).exitCode, 0);
        m_env.remove(u"PELMORA_CONFIG_KEY"_s);
        const QByteArray before = readWholeFile(configFile());

        ToolRun run = config({u"show"_s});
        QCOMPARE(run.exitCode, 0);
        // Reading with the wrong key falls back to the defaults, with exit 0 and a warning.
        QCOMPARE(run.out, kDefaults);
        QVERIFY(run.err.contains(u"configuration key"_s));

        // A save would replace data held under the other key, so set refuses with exit 1 and
        // leaves the file as it was.
        run = config({u"set"_s, u"Login=x"_s});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.err.contains(u"nothing written"_s));
        QCOMPARE(readWholeFile(configFile()), before);
    }

    void parallelSetsAllSurvive()
    {
        // Each writer changes a field of its own; none may save over another's change.
        const QStringList assignments{u"Login=l"_s,      u"SW_ID=7"_s,    u"ftp_Host=h"_s,  u"ftp_User=u"_s,
                                      u"http_Adres=a"_s, u"SW_Nazwa=n"_s, u"srv_Port=81"_s, u"ftp_Port=22"_s};
        // Eight processes start before any of them is awaited, so their sets overlap.
        std::vector<std::unique_ptr<QProcess>> processes;
        for (const QString &assignment : assignments) {
            auto &p = processes.emplace_back(std::make_unique<QProcess>());
            p->setProcessEnvironment(m_env);
            p->start(QStringLiteral(PELMORA_TOOL_PATH), {u"config"_s, u"set"_s, assignment});
        }
        for (auto &p : processes) {
            // Each process gets up to 30 seconds to finish.
            QVERIFY(p->waitForFinished(30000));
            QCOMPARE(p->exitCode(), 0);
        }
        const QStringList shown = config({u"show"_s}).out.split(u'\n');
        // Every writer's field must appear in the final file.
        for (const QString &assignment : assignments)
            QVERIFY2(shown.contains(assignment), qPrintable(assignment));
    }

    void replaceKeepsPermissions()
    {
        QCOMPARE(config({u"set"_s, u"Login=a"_s}).exitCode, 0);
        // A newly created file is readable and writable only by its owner.
        QCOMPARE(fileMode(configFile()), 0600u);
        QVERIFY(QFile::setPermissions(configFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QCOMPARE(config({u"set"_s, u"Login=b"_s}).exitCode, 0);
        // After the owner widens it to 0640, a replacing save keeps that mode instead of resetting
        // it to 0600.
        QCOMPARE(fileMode(configFile()), 0640u);
    }

    // A file cut short is reported by name and never saved over: the next set would store
    // the damage (a password cut to its first letters).
    void truncatedFileIsNotOverwritten()
    {
        QCOMPARE(config({u"set"_s, u"Login=jan"_s, u"Pass=haslo123"_s}).exitCode, 0);
        const QByteArray whole = readWholeFile(configFile());
        // Drops the last 40 bytes of the file.
        QVERIFY(writeWholeFile(configFile(), whole.left(whole.size() - 40)));
        const QByteArray cut = readWholeFile(configFile());

        // show still exits 0 with the defaults but names the damaged file on standard error.
        ToolRun run = config({u"show"_s});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, kDefaults);
        QVERIFY2(run.err.contains(configFile()), qPrintable(run.err));

        // set refuses with exit 1, and the cut file stays byte-identical.
        run = config({u"set"_s, u"SW_ID=1"_s});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(configFile()) && run.err.contains(u"nothing written"_s), qPrintable(run.err));
        QCOMPARE(readWholeFile(configFile()), cut);
    }

    void fifoConfigurationDoesNotHang()
    {
        // A FIFO at the configuration path would block a plain open for reading until some writer
        // appears.
        QCOMPARE(::mkfifo(QFile::encodeName(configFile()).constData(), 0600), 0);
        for (const QStringList &args :
             {QStringList{u"config"_s, u"show"_s}, QStringList{u"config"_s, u"set"_s, u"Login=x"_s},
              QStringList{u"check"_s, u"44051401359"_s}}) {
            // Every command, check included, must fail with exit 1 and name the file instead of
            // waiting.
            const ToolRun run = runTool(args, m_env);
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.err.contains(configFile()), qPrintable(run.err));
        }
    }

    void unwritableFolderFails()
    {
        // An empty regular file is given as PELMORA_HOME, so no configuration can be created under
        // it.
        const QString notFolder = m_home->filePath(u"plik"_s);
        QFile file(notFolder);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        m_env.insert(u"PELMORA_HOME"_s, notFolder);
        const ToolRun run = config({u"set"_s, u"Login=x"_s});
        QCOMPARE(run.exitCode, 1);
        // The message is in Polish and quotes the full path of the file that could not be written.
        QVERIFY2(run.err.contains(u"Nie można zapisać pliku \""_s + notFolder + u"/pelmora.cfl\""_s),
                 qPrintable(run.err));
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no action") << QStringList{};
        QTest::newRow("bad action") << QStringList{u"dump"_s};
        // An unknown option to show is a usage error too.
        QTest::newRow("show option") << QStringList{u"show"_s, u"--all"_s};
        QTest::newRow("set nothing") << QStringList{u"set"_s};
    }

    void usage()
    {
        QFETCH(QStringList, args);
        const ToolRun run = config(args);
        QCOMPARE(run.exitCode, 2);
        // Every usage error prints the set synopsis, even one raised for show.
        QVERIFY2(run.err.contains(u"pelmora-tool config set NAME=VALUE..."_s), qPrintable(run.err));
    }
};

PELMORA_TEST(TestToolConfig)
#include "tst_toolconfig.moc"
