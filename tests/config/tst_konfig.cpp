// SPDX-License-Identifier: MIT
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "cipher/encryptedxml.h"
#include "config/konfig.h"
#include "config/konfigpola.h"
#include "testfiles.h"
#include "testrunner.h"
#include "util/errors.h"
#include "xml/xmldocument.h"

using namespace pelmora;
using namespace pelmora::test;
using namespace Qt::StringLiterals;

namespace {

// Writes a configuration file holding exactly these elements, in this order.
void writeElements(const QList<std::pair<QString, QString>> &elements)
{
    // Writes with ZapiszXMLSzyfr to the path and key the reader under test uses, so CzytajZPliku
    // sees the result as its own file.
    TqxXML document(false);
    TqxXMLNode *root = document.Append(u"KonfigLogowanie"_s);
    for (const auto &[name, value] : elements)
        root->Append(name, value);
    ZapiszXMLSzyfr(document, TKonfig::PodajNazwePliku(), KluczKonfiguracji());
}

// The element names the file holds, decrypted with the configuration key.
QStringList storedElements()
{
    // Returns Name=Value strings in file order, or an empty list when the file or its root cannot
    // be read.
    TqxXML document(false);
    CzytajXMLSzyfr(document, TKonfig::PodajNazwePliku(), KluczKonfiguracji());
    QStringList names;
    if (TqxXMLNode *root = document.NodeByName(u"KonfigLogowanie"_s)) {
        for (int i = 0; i < root->Count(); ++i)
            names.append(root->NodeByIndex(i)->Name() + u'=' + root->NodeByIndex(i)->Value());
    }
    return names;
}

// Compares every field through WartoscPola with a freshly built TKonfig, so a default means
// whatever the constructor sets.
void verifyDefaults(const TKonfig &k)
{
    const TKonfig fresh;
    for (const TKonfigPole &pole : PolaKonfiguracji())
        QCOMPARE(WartoscPola(k, pole), WartoscPola(fresh, pole));
}

} // namespace

class TestKonfig final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Points the home folder at the temporary folder, so PodajNazwePliku never touches a real
        // file.
        qputenv("PELMORA_HOME", QFile::encodeName(m_home.path()));
        qputenv("PELMORA_MAKER_URL", "https://example.invalid");
        // The key variable is cleared here and in init, so a test that sets it cannot change the
        // key the other tests use.
        qunsetenv("PELMORA_CONFIG_KEY");
    }

    void init()
    {
        // Every test starts with no configuration file.
        QFile::remove(TKonfig::PodajNazwePliku());
        qunsetenv("PELMORA_CONFIG_KEY");
    }

    void fileName()
    {
        const QString home = m_home.path() + u'/';
        // Case is kept and ".EXE" is dropped, yet the ".1" in "pelmora-2.1" stays. With no
        // argument, the test binary's own name is used.
        QCOMPARE(TKonfig::PodajNazwePliku(u"/opt/x/pelmora"_s), home + u"pelmora.cfl"_s);
        QCOMPARE(TKonfig::PodajNazwePliku(u"C:/Program/Pelmora.EXE"_s), home + u"Pelmora.cfl"_s);
        QCOMPARE(TKonfig::PodajNazwePliku(u"/opt/pelmora-2.1"_s), home + u"pelmora-2.1.cfl"_s);
        QCOMPARE(TKonfig::PodajNazwePliku(), home + u"tst_config.cfl"_s);
    }

    void defaultsWithoutFile()
    {
        TKonfig k;
        // Reading without a file must leave every field at its default and must not create the
        // file.
        k.CzytajZPliku();
        QCOMPARE(k.Oddzial(), std::uint8_t{1});
        QCOMPARE(k.ftp_Port, std::uint16_t{21});
        QCOMPARE(k.srv_Port, std::uint16_t{80});
        QVERIFY(k.ftp_Passive);
        QVERIFY(!k.Lekarz && !k.ftp_SSL && !k.srv_Aktywny && !k.srv_Minim && !k.srv_WymParam);
        QCOMPARE(k.UploadDest, TKonfig::udNie);
        for (const TKonfigPole &pole : PolaKonfiguracji()) {
            if (pole.Typ == TKonfigPole::Rodzaj::Tekst)
                QVERIFY(WartoscPola(k, pole).isEmpty());
        }
        QVERIFY(!QFile::exists(TKonfig::PodajNazwePliku()));
    }

    void oddzialSetter_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("expected");
        // setOddzial clamps to 1..16: 0 becomes 1, while 17 and 200 become 16.
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("16") << 16 << 16;
        QTest::newRow("17") << 17 << 16;
        QTest::newRow("200") << 200 << 16;
    }

    void oddzialSetter()
    {
        QFETCH(int, value);
        QFETCH(int, expected);
        TKonfig k;
        k.setOddzial(static_cast<std::uint8_t>(value));
        QCOMPARE(int(k.Oddzial()), expected);
    }

    // Values as stored in the file; texts that do not convert keep the current value.
    void valuesFromFile_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Oddzial 0") << u"Oddzial"_s << u"0"_s << u"1"_s;
        QTest::newRow("Oddzial 17") << u"Oddzial"_s << u"17"_s << u"16"_s;
        QTest::newRow("Oddzial 200") << u"Oddzial"_s << u"200"_s << u"16"_s;
        // 300 does not fit a byte, so conversion fails and the default 1 stays, whereas 200 fits
        // and is then clamped to 16.
        QTest::newRow("Oddzial 300") << u"Oddzial"_s << u"300"_s << u"1"_s;
        QTest::newRow("Oddzial text") << u"Oddzial"_s << u"siedem"_s << u"1"_s;
        QTest::newRow("Lekarz true") << u"Lekarz"_s << u"true"_s << u"T"_s;
        // Only "true" is taken as a boolean here; "yes" leaves the default.
        QTest::newRow("Lekarz yes") << u"Lekarz"_s << u"yes"_s << u"F"_s;
        // The element name is matched without regard to letter case.
        QTest::newRow("ftp_Passive FALSE") << u"FTP_PASSIVE"_s << u"FALSE"_s << u"F"_s;
        QTest::newRow("ftp_Port 65535") << u"ftp_Port"_s << u"65535"_s << u"65535"_s;
        // 70000 does not fit 16 bits, and "80.5" is not an integer, so both fields keep their
        // current value.
        QTest::newRow("ftp_Port 70000") << u"ftp_Port"_s << u"70000"_s << u"21"_s;
        QTest::newRow("srv_Port fraction") << u"srv_Port"_s << u"80.5"_s << u"80"_s;
        QTest::newRow("UploadDest 2") << u"UploadDest"_s << u"2"_s << u"2"_s;
        // UploadDest 3 is out of range and reads as 0.
        QTest::newRow("UploadDest 3") << u"UploadDest"_s << u"3"_s << u"0"_s;
        QTest::newRow("text trimmed") << u"Login"_s << u"  jan  "_s << u"jan"_s;
    }

    void valuesFromFile()
    {
        QFETCH(QString, element);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        writeElements({{element, text}});
        TKonfig k;
        k.CzytajZPliku();
        // ZnajdzPole's result is dereferenced unchecked, so every data row must name a known
        // field.
        QCOMPARE(WartoscPola(k, *ZnajdzPole(element)), expected);
    }

    void legacyFtpFlag()
    {
        // ftp_Zapisz=T wins over the later UploadDest=2 and gives udFTP. Saving then writes
        // UploadDest=1 and no ftp_Zapisz element.
        writeElements({{u"ftp_Zapisz"_s, u"T"_s}, {u"UploadDest"_s, u"2"_s}});
        TKonfig k;
        k.CzytajZPliku();
        QCOMPARE(k.UploadDest, TKonfig::udFTP);
        k.ZapiszDoPliku();
        const QStringList stored = storedElements();
        QVERIFY2(stored.contains(u"UploadDest=1"_s), qPrintable(stored.join(u' ')));
        QVERIFY(!stored.join(u' ').contains(u"ftp_Zapisz"_s, Qt::CaseInsensitive));

        // With ftp_Zapisz=F, UploadDest=2 is taken as it stands; the same object is read again.
        writeElements({{u"ftp_Zapisz"_s, u"F"_s}, {u"UploadDest"_s, u"2"_s}});
        k.CzytajZPliku();
        QCOMPARE(k.UploadDest, TKonfig::udHTTP);
    }

    void emptyTextsWriteNoElement()
    {
        TKonfig k;
        k.Login = u"jan"_s;
        // Only Login is set, so the empty Pass must not be written as an element.
        k.ZapiszDoPliku();
        const QStringList stored = storedElements();
        QVERIFY(stored.contains(u"Login=jan"_s));
        QVERIFY(!stored.join(u' ').contains(u"Pass="_s));
        TKonfig read;
        read.Pass = u"old"_s;
        read.CzytajZPliku();
        QCOMPARE(read.Pass, u"old"_s); // absent element: field left as it was
        TKonfig fresh;
        fresh.CzytajZPliku();
        // A fresh object reading the same file keeps its empty Pass.
        QCOMPARE(fresh.Pass, QString());
    }

    // The exact bytes of a default record, as made independently from the file format.
    void defaultFileBytes()
    {
        TKonfig k;
        k.ZapiszDoPliku();
        // Compared as hex so a mismatch shows readable byte differences against the prepared file
        // from the test data folder.
        QCOMPARE(readWholeFile(TKonfig::PodajNazwePliku()).toHex(),
                 readWholeFile(QStringLiteral(PELMORA_CONFIG_TESTDATA "/defaults.cfl")).toHex());
    }

    // A file made independently: mixed letter case, blanks, an unknown element, escapes.
    void readsPreparedFile()
    {
        // The prepared file also holds XML escapes, which must come back as the plain characters
        // below.
        QFile::copy(QStringLiteral(PELMORA_CONFIG_TESTDATA "/full.cfl"), TKonfig::PodajNazwePliku());
        TKonfig k;
        k.CzytajZPliku();
        QCOMPARE(k.HasloCfg, u"cfg&hasło"_s);
        QCOMPARE(k.SW_Nazwa, u"Przychodnia \"Zdrowie\" <Łódź>"_s);
        QCOMPARE(k.Login, u"jan.kowalski"_s);
        QCOMPARE(k.Pass, u"zażółć'gęślą"_s);
        QCOMPARE(k.SW_ID, u"123456789"_s);
        QCOMPARE(int(k.Oddzial()), 7);
        QVERIFY(k.Lekarz);
        QCOMPARE(k.UploadDest, TKonfig::udHTTP);
        QCOMPARE(k.ftp_Host, u"ftp.example.pl"_s);
        QCOMPARE(k.ftp_Port, std::uint16_t{2121});
        QCOMPARE(k.ftp_User, u"ftpuser"_s);
        QCOMPARE(k.ftp_Pass, u"ftp&pass"_s);
        QVERIFY(!k.ftp_Passive);
        QVERIFY(k.ftp_SSL);
        QCOMPARE(k.http_Adres, u"https://upload.example.pl/odbior.php?a=1&b=2"_s);
        QVERIFY(k.srv_Aktywny);
        QCOMPARE(k.srv_Port, std::uint16_t{8080});
        QCOMPARE(k.srv_Haslo, u"www"_s);
        QVERIFY(k.srv_Minim);
        QVERIFY(k.srv_WymParam);
        QCOMPARE(k.MFA_Sekret, u"JBSWY3DPEHPK3PXP"_s);
    }

    void writeThenReadKeepsEveryField()
    {
        TKonfig k;
        // The values test escaping, surrounding blanks, non-ASCII text, a tab, both port extremes
        // 0 and 65535, and every boolean set opposite to its default.
        k.HasloCfg = u"a&b<c>\"d'e"_s;
        k.SW_Nazwa = u"  Gabinet Łódź  "_s;
        k.Login = u"Zażółć gęślą jaźń"_s;
        k.Pass = u"tab\there"_s;
        k.SW_ID = u"X1"_s;
        k.setOddzial(12);
        k.Lekarz = true;
        k.UploadDest = TKonfig::udHTTP;
        k.ftp_Host = u"h"_s;
        k.ftp_Port = 0;
        k.ftp_User = u"u"_s;
        k.ftp_Pass = u"p"_s;
        k.ftp_Passive = false;
        k.ftp_SSL = true;
        k.http_Adres = u"http://x/?a=1&b=2"_s;
        k.srv_Aktywny = true;
        k.srv_Port = 65535;
        k.srv_Haslo = u"s"_s;
        k.srv_Minim = true;
        k.srv_WymParam = true;
        k.MFA_Sekret = u"JBSWY3DPEHPK3PXP"_s;
        k.ZapiszDoPliku();

        TKonfig read;
        read.CzytajZPliku();
        for (const TKonfigPole &pole : PolaKonfiguracji()) {
            QString expected = WartoscPola(k, pole);
            if (pole.Nazwa == QLatin1String("SW_Nazwa"))
                expected = expected.trimmed(); // the reader trims element texts
            QCOMPARE(WartoscPola(read, pole), expected);
        }
        // MFA_Sekret is written as the last element.
        QCOMPARE(storedElements().last(), u"MFA_Sekret=JBSWY3DPEHPK3PXP"_s);
    }

    // Version 2 is the default and leaves the file as it always was; 5 is stored and read back,
    // and a stored version other than 2 or 5 is not taken.
    void checkVersionStoredOnlyWhenChosen()
    {
        TKonfig k;
        k.Login = u"jan"_s;
        k.CWU_Wersja = 5;
        k.ZapiszDoPliku();
        // A chosen version 5 is written as the last element and read back.
        QCOMPARE(storedElements().last(), u"CWU_Wersja=5"_s);
        TKonfig read;
        QVERIFY(read.CzytajZPliku());
        QCOMPARE(read.CWU_Wersja, 5);

        k.CWU_Wersja = 2;
        k.ZapiszDoPliku();
        // Version 2 writes no element, so the file matches the one made without a version.
        QVERIFY(!storedElements().join(u' ').contains(u"CWU_Wersja"_s));
        QVERIFY(read.CzytajZPliku()); // a missing element leaves the field as it is
        QCOMPARE(read.CWU_Wersja, 5);
        QCOMPARE(TKonfig().CWU_Wersja, 2);
    }

    void anotherKeyLeavesDefaults()
    {
        // The key variable is changed only around the write, so the file is encrypted with a
        // different key and reading with the usual key must find nothing to take.
        qputenv("PELMORA_CONFIG_KEY", "innyklucz1");
        TKonfig k;
        k.Login = u"jan"_s;
        k.setOddzial(5);
        k.ZapiszDoPliku();
        qunsetenv("PELMORA_CONFIG_KEY");
        TKonfig read;
        read.CzytajZPliku();
        verifyDefaults(read);
    }

    void damagedFilesKeepDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Seeded, so the random row has the same content on every run.
        QByteArray random(5000, Qt::Uninitialized);
        QRandomGenerator generator(42);
        for (char &ch : random)
            ch = static_cast<char>(generator.bounded(256));
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one byte") << "x"_ba;
        QTest::newRow("random") << random;
        // Unencrypted XML turns into noise once decrypted, so it must be ignored like any other
        // damage.
        QTest::newRow("plain xml") << "<KonfigLogowanie><Login>jan</Login></KonfigLogowanie>"_ba;
    }

    void damagedFilesKeepDefaults()
    {
        QFETCH(QByteArray, content);
        QVERIFY(writeWholeFile(TKonfig::PodajNazwePliku(), content));
        TKonfig k;
        k.CzytajZPliku();
        verifyDefaults(k);
    }

    // A cut file decrypts to the start of a valid document: a password cut short must not
    // be taken, whatever the cut.
    void truncatedFileIsUnreadable()
    {
        TKonfig k;
        k.HasloCfg = u"h"_s;
        k.SW_Nazwa = u"n"_s;
        k.Pass = u"haslo123"_s;
        k.srv_Haslo = u"www"_s;
        k.ZapiszDoPliku();
        const QByteArray whole = readWholeFile(TKonfig::PodajNazwePliku());
        TKonfig full;
        QVERIFY(full.CzytajZPliku());
        QCOMPARE(full.Pass, u"haslo123"_s);
        // The writer ends the text with CR LF (4 bytes in UTF-16) after the closing root tag.
        for (qsizetype size = 1; size < whole.size() - 4; ++size) {
            QVERIFY(writeWholeFile(TKonfig::PodajNazwePliku(), whole.left(size)));
            TKonfig read;
            // Every prefix from 1 byte up to the one ending before the trailing CR LF must make
            // CzytajZPliku return false and leave all defaults.
            QVERIFY2(!read.CzytajZPliku(), qPrintable(QString::number(size) + u" of "_s + QString::number(whole.size())));
            verifyDefaults(read);
        }
    }

    void fifoDoesNotBlock()
    {
        QVERIFY(QFile::remove(TKonfig::PodajNazwePliku()) || !QFile::exists(TKonfig::PodajNazwePliku()));
        // Opening a FIFO for reading would wait for a writer. Reading is instead expected to throw
        // an Error naming the path and to leave the defaults.
        QCOMPARE(::mkfifo(QFile::encodeName(TKonfig::PodajNazwePliku()).constData(), 0600), 0);
        TKonfig k;
        QString message;
        try {
            k.CzytajZPliku();
        } catch (const Error &e) {
            message = e.message();
        }
        // Removed before the checks, so a failing check cannot leave the FIFO behind for later
        // tests.
        QFile::remove(TKonfig::PodajNazwePliku());
        QVERIFY2(message.contains(TKonfig::PodajNazwePliku()), qPrintable(message));
        verifyDefaults(k);
    }

    void newFileIsOwnerOnly()
    {
        TKonfig k;
        k.Pass = u"p"_s;
        k.ZapiszDoPliku();
        struct stat st{};
        QCOMPARE(::stat(QFile::encodeName(TKonfig::PodajNazwePliku()).constData(), &st), 0);
        // A newly created file is readable and writable by its owner only.
        QCOMPARE(st.st_mode & 0777, 0600u);
        // A stricter mode chosen by the administrator survives the next save.
        QCOMPARE(::chmod(QFile::encodeName(TKonfig::PodajNazwePliku()).constData(), 0400), 0);
        k.ZapiszDoPliku();
        QCOMPARE(::stat(QFile::encodeName(TKonfig::PodajNazwePliku()).constData(), &st), 0);
        // The stricter mode set by chmod is still in place after the second save.
        QCOMPARE(st.st_mode & 0777, 0400u);
    }

    void hugeFileKeepsDefaults()
    {
        QFile file(TKonfig::PodajNazwePliku());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A 100 MiB file must be refused, leaving the defaults.
        QVERIFY(file.resize(qint64(100) * 1024 * 1024));
        file.close();
        TKonfig k;
        k.CzytajZPliku();
        verifyDefaults(k);
    }

    void unwritableFolderThrows()
    {
        QTemporaryDir dir;
        const QString notFolder = dir.filePath(u"plik"_s);
        QVERIFY(writeWholeFile(notFolder, "x"));
        // The home variable points at a regular file, so the file cannot be created beneath it. It
        // is restored before any check, so a failure cannot affect later tests.
        qputenv("PELMORA_HOME", QFile::encodeName(notFolder));
        TKonfig k;
        QString message;
        try {
            k.ZapiszDoPliku();
        } catch (const Error &e) {
            message = e.message();
        }
        qputenv("PELMORA_HOME", QFile::encodeName(m_home.path()));
        QVERIFY2(message.startsWith(u"Nie można zapisać pliku \""_s), qPrintable(message));
        QVERIFY2(message.contains(notFolder + u"/tst_config.cfl\": "_s), qPrintable(message));
        QVERIFY(message.size() > message.indexOf(u"\": "_s) + 3); // the OS reason follows
    }

    // A write that fails half-way (here: the file size limit) leaves the old file whole.
    void failedWriteKeepsOldFile()
    {
        TKonfig k;
        k.Login = u"stary"_s;
        k.ZapiszDoPliku();
        const QByteArray old = readWholeFile(TKonfig::PodajNazwePliku());

        // 4000 characters take at least 8000 bytes in UTF-16, far past the 1024-byte limit set
        // below.
        k.SW_Nazwa = QString(4000, u'x');
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 1024;
        // SIGXFSZ is ignored so that going past the size limit makes the write fail with an error
        // instead of ending the process.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool thrown = false;
        try {
            k.ZapiszDoPliku();
        } catch (const Error &) {
            thrown = true;
        }
        // The limit and the handler are restored before any check, so a failing check cannot leave
        // them in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY(thrown);
        // The earlier file must be byte-for-byte intact, and reading it must still give the old
        // Login.
        QCOMPARE(readWholeFile(TKonfig::PodajNazwePliku()), old);
        TKonfig read;
        read.CzytajZPliku();
        QCOMPARE(read.Login, u"stary"_s);
    }
};

PELMORA_TEST(TestKonfig)
#include "tst_konfig.moc"
