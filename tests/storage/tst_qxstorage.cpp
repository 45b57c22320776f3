// SPDX-License-Identifier: MIT
#include <QLocale>
#include <QMetaProperty>
#include <QTemporaryDir>
#include <QTest>

#include "storage/qxdatastoragexml.h"
#include "testrunner.h"
#include "util/errors.h"
#include "xml/xmldocument.h"

using namespace pelmora;

// A component with one property of each stored kind.
class Knob : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Pozycja MEMBER pozycja)
    Q_PROPERTY(qlonglong Duza MEMBER duza)
    Q_PROPERTY(Kolor Barwa MEMBER barwa)
    Q_PROPERTY(Opcje Flagi READ getFlagi WRITE setFlagi)
    Q_PROPERTY(double Ulamek MEMBER ulamek)
    Q_PROPERTY(float Maly MEMBER maly)
    Q_PROPERTY(QString Opis MEMBER opis)
    Q_PROPERTY(QChar Znak MEMBER znak)
    Q_PROPERTY(bool Wlaczony MEMBER wlaczony)
    Q_PROPERTY(QObject *Inny MEMBER inny)

public:
    // Q_ENUM lets a Kolor be written and read by key name, as in "Barwa=kZielony", and not as a
    // number.
    enum Kolor { kCzerwony, kZielony, kNiebieski };
    Q_ENUM(Kolor)
    enum Opcja { oPierwsza = 1, oDruga = 2, oTrzecia = 4 };
    // Q_DECLARE_FLAGS with Q_FLAG registers Opcje as a flag type, which the tests expect written
    // as a bracketed name list such as "[oPierwsza,oTrzecia]".
    Q_DECLARE_FLAGS(Opcje, Opcja)
    Q_FLAG(Opcje)

    using QObject::QObject;
    // The start values below are what the read tests expect to survive when stored text is
    // rejected, and what the write test expects to find.
    int pozycja = 7;
    // 2^40 = 1099511627776 does not fit in 32 bits, so the written text shows whether the full
    // 64-bit value is kept.
    qlonglong duza = 1LL << 40;
    Kolor barwa = kZielony;
    // Bits 1 and 4 give the value 5, which is written as two names.
    Opcje flagi = Opcje(oPierwsza) | oTrzecia;
    // Flagi uses accessor functions in place of MEMBER, which covers that kind of property as
    // well.
    Opcje getFlagi() const { return flagi; }
    void setFlagi(Opcje v) { flagi = v; }
    double ulamek = 1.25;
    float maly = 0.5f;
    QString opis = QStringLiteral("opis");
    QChar znak = QLatin1Char('x');
    bool wlaczony = true;
    // A QObject pointer has no stored form, so the write test expects no Inny node.
    QObject *inny = nullptr;
};

namespace {

// Each test builds its own Fixture, so every test starts with a fresh shared document in its own
// temporary folder.
struct Fixture
{
    // Declared first, so the folder exists before the constructor uses its path and is destroyed
    // after every other member.
    QTemporaryDir dir;
    // Owns the knob and the storage and deletes both with itself. Its object name is the section
    // that every stored path starts with.
    QObject form;
    Knob *knob = nullptr;
    TQXDataStorageXml *storage = nullptr;

    Fixture()
    {
        // Installs a new shared document bound to s.xml in the temporary folder. The storage below
        // writes into it, which stored() and store() rely on.
        UstawWspolnyXML(std::make_unique<TQXDataStorageXml_WspolnyXML>(dir.filePath(QStringLiteral("s.xml"))));
        WspolnyXML().SetAutoZapis(false);
        form.setObjectName(QStringLiteral("MainForm"));
        // Named Knob1 so that property entries such as "Knob1.Pozycja" refer to it.
        knob = new Knob(&form);
        knob->setObjectName(QStringLiteral("Knob1"));
        storage = new TQXDataStorageXml(&form);
    }
    // Uninstalls the shared document in the destructor body, which runs before form and dir are
    // destroyed.
    ~Fixture() { UstawWspolnyXML(nullptr); }

    // Reads a value under MainForm. "<missing>" tells an absent node apart from one holding an
    // empty value.
    QString stored(const QString &path) const
    {
        TqxXMLNode *node = WspolnyXML().xml()->NodeByPath(QStringLiteral("MainForm\\") + path);
        return node ? node->Value() : QStringLiteral("<missing>");
    }
    // Creates any missing nodes on the path (second argument true) and sets the text, as if an
    // earlier run had saved it.
    void store(const QString &path, const QString &value) const
    {
        WspolnyXML().xml()->NodeByPath(QStringLiteral("MainForm\\") + path, true)->SetValue(value);
    }
};

// Window services of a pretend desktop, enough for the scale factor.
struct FakeDesktop final : TUslugiOkien
{
    // Only the scale and the dpi have behaviour; the other services answer with empty or false
    // values.
    quint16 skala = 100;
    double dpi = 96;
    bool JestOknem(QObject *) const override { return false; }
    TPolozenieOkna Polozenie(QObject *) const override { return {}; }
    bool ZmiennyRozmiar(QObject *) const override { return false; }
    void UstawRozmiar(QObject *, int, int) override {}
    void UstawPozycje(QObject *, int, int) override {}
    void UstawStan(QObject *, int) override {}
    QRect Pulpit() const override { return {}; }
    quint16 Skala() const override { return skala; }
    // Records the new scale, so scaleFactor can check whether a storage changed it.
    void UstawSkale(quint16 s) override { skala = s; }
    void SkalujOkno(QObject *) override {}
    double DpiEkranu() const override { return dpi; }
    void EdytujSkale(TQXStorage &) override {}
};

} // namespace

class TestQXStorage : public QObject
{
    Q_OBJECT

private slots:
    // Registers user variables, writes them as text or hex under UserData, then checks that a read
    // puts the stored text back into the same memory.
    void variablesTextAndHex()
    {
        Fixture f;
        QString tekst = QStringLiteral("ala");
        QString pusty;
        QString inny = QStringLiteral("drugi");
        unsigned char raw[3] = {10, 255, 0};
        f.storage->DodajZmienna(QStringLiteral("Tekst"), &tekst);
        f.storage->DodajZmienna(QStringLiteral("Tekst"), &inny); // the first registration stays
        f.storage->DodajZmienna(QStringLiteral("Pusty"), &pusty);
        f.storage->DodajZmienna(QStringLiteral("Raw"), raw, 3, TUserItemType::tiRawData);
        f.storage->DodajZmienna(QString(), &inny);
        f.storage->DodajZmienna(QStringLiteral("Zly"), raw, -1, TUserItemType::tiRawData);
        // Only three entries count: the repeated "Tekst", the unnamed variable and the negative
        // size add nothing.
        QCOMPARE(f.storage->Zmienne().size(), size_t(3));
        f.storage->ZapiszZmienne();
        QCOMPARE(f.stored(QStringLiteral("UserData\\Tekst")), QStringLiteral("ala"));
        QCOMPARE(f.stored(QStringLiteral("UserData\\Pusty")), QString());
        // Each byte becomes two uppercase hex digits, so the bytes 10, 255 and 0 give 0A, FF and
        // 00.
        QCOMPARE(f.stored(QStringLiteral("UserData\\Raw")), QStringLiteral("0AFF00"));

        tekst.clear();
        pusty = QStringLiteral("changed");
        raw[0] = raw[1] = raw[2] = 9;
        // Mixed case is accepted and a pair that is not hex reads as zero: 01, fF and zz give 1,
        // 255 and 0.
        f.store(QStringLiteral("UserData\\Raw"), QStringLiteral("01fFzz"));
        f.storage->CzytajZmienne();
        // tekst was cleared in memory, so getting "ala" back shows the read overwrites the
        // variable from the file.
        QCOMPARE(tekst, QStringLiteral("ala"));
        // The stored empty value replaces "changed", so empty text counts as a value and is not
        // treated as absent.
        QCOMPARE(pusty, QString());
        QCOMPARE(QByteArray(reinterpret_cast<char *>(raw), 3), QByteArray("\x01\xff\x00", 3));
    }

    // The buffer holds four bytes, so eight hex digits are needed. Four characters leave the 9s
    // untouched, and ten characters use only the first eight.
    void rawVariableNeedsWholeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("four characters keep the value") << QStringLiteral("0102") << QByteArray("\x09\x09\x09\x09");
        QTest::newRow("eight restore") << QStringLiteral("01020304") << QByteArray("\x01\x02\x03\x04");
        QTest::newRow("longer reads what it needs") << QStringLiteral("0A0B0C0DFF") << QByteArray("\x0a\x0b\x0c\x0d");
    }

    void rawVariableNeedsWholeText()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        Fixture f;
        char raw[4] = {9, 9, 9, 9};
        f.storage->DodajZmienna(QStringLiteral("R"), raw, 4, TUserItemType::tiRawData);
        f.store(QStringLiteral("UserData\\R"), text);
        f.storage->CzytajZmienne();
        QCOMPARE(QByteArray(raw, 4), expected);
    }

    // Writes the listed properties under Comp\Knob1 and expects one node per storable property, in
    // list order, with bad or unknown entries skipped.
    void propertiesWrittenByKind()
    {
        Fixture f;
        // Clearing opis checks that an empty string is still written, as "Opis=".
        f.knob->opis.clear();
        // The first entry is lower case, yet the expected node is "Pozycja", so names match
        // without regard to case and the property's own spelling is written. Brak.Pozycja,
        // Knob1.Brak, "Knob1." and "bez kropki" name an unknown component, an unknown property, an
        // empty property and no dot, and add nothing.
        f.storage->FWlasciwosci = {
            QStringLiteral("knob1.pozycja"), QStringLiteral("Knob1.Duza"),   QStringLiteral("Knob1.Barwa"),
            QStringLiteral("Knob1.Flagi"),   QStringLiteral("Knob1.Ulamek"), QStringLiteral("Knob1.Maly"),
            QStringLiteral("Knob1.Opis"),    QStringLiteral("Knob1.Znak"),   QStringLiteral("Knob1.Wlaczony"),
            QStringLiteral("Knob1.Inny"),    QStringLiteral("Brak.Pozycja"), QStringLiteral("Knob1.Brak"),
            QStringLiteral("Knob1."),        QStringLiteral("bez kropki")};
        // Floating point keeps "." even where the locale writes ",".
        const QLocale old;
        // Polish writes decimals with a comma, so this locale would show if floats were formatted
        // by the default locale.
        QLocale::setDefault(QLocale(QLocale::Polish, QLocale::Poland));
        f.storage->ZapiszKomponenty();
        // old was default-constructed, so it holds the default locale in force before the change,
        // and this puts it back.
        QLocale::setDefault(old);
        // Inny is absent because the pointer property is not written, and bool is written as
        // "True" with a capital letter.
        const QStringList expected = {QStringLiteral("Pozycja=7"),      QStringLiteral("Duza=1099511627776"),
                                      QStringLiteral("Barwa=kZielony"), QStringLiteral("Flagi=[oPierwsza,oTrzecia]"),
                                      QStringLiteral("Ulamek=1.25"),    QStringLiteral("Maly=0.5"),
                                      QStringLiteral("Opis="),          QStringLiteral("Znak=x"),
                                      QStringLiteral("Wlaczony=True")};
        QStringList actual;
        TqxXMLNode *comp = WspolnyXML().xml()->NodeByPath(QStringLiteral("MainForm\\Comp\\Knob1"));
        QVERIFY(comp);
        for (int i = 0; i < comp->Count(); ++i)
            actual << comp->NodeByIndex(i)->Name() + QLatin1Char('=') + comp->NodeByIndex(i)->Value();
        QCOMPARE(actual, expected);
        // Only Knob1 appears under Comp, so the unknown component Brak made no node.
        QCOMPARE(WspolnyXML().xml()->NodeByPath(QStringLiteral("MainForm\\Comp"))->Count(), 1);
    }

    // The rows show the parse rules. A bad integer becomes 0, while an unknown enum name keeps the
    // start value kZielony. Enum names match in any case, set names in any order and spacing, and
    // unknown set words are dropped. Strings keep their spaces, and a char takes the first
    // character or is null when the text is empty.
    void propertiesReadBack_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("integer") << "Pozycja"
                                 << "-42" << QVariant(-42);
        QTest::newRow("integer not a number") << "Pozycja"
                                              << "abc" << QVariant(0);
        QTest::newRow("64-bit") << "Duza"
                                << "9000000000" << QVariant(9000000000LL);
        QTest::newRow("enum any case") << "Barwa"
                                       << "KNIEBIESKI" << QVariant(int(Knob::kNiebieski));
        QTest::newRow("enum unknown keeps") << "Barwa"
                                            << "kFioletowy" << QVariant(int(Knob::kZielony));
        QTest::newRow("set in other order")
            << "Flagi"
            << "[ oTrzecia , oPierwsza ]" << QVariant(int(Knob::oPierwsza | Knob::oTrzecia));
        QTest::newRow("set unknown word") << "Flagi"
                                          << "[oDruga,nic]" << QVariant(int(Knob::oDruga));
        QTest::newRow("empty set") << "Flagi"
                                   << "[]" << QVariant(0);
        QTest::newRow("float with dot") << "Ulamek"
                                        << "2.5" << QVariant(2.5);
        QTest::newRow("string") << "Opis"
                                << "  tekst  " << QVariant(QStringLiteral("  tekst  "));
        QTest::newRow("char") << "Znak"
                              << "yz" << QVariant(QChar(QLatin1Char('y')));
        QTest::newRow("char empty") << "Znak"
                                    << "" << QVariant(QChar());
        QTest::newRow("bool") << "Wlaczony"
                              << "false" << QVariant(false);
    }

    void propertiesReadBack()
    {
        QFETCH(QString, property);
        QFETCH(QString, text);
        QFETCH(QVariant, expected);
        Fixture f;
        // Both the list entry and the stored node are lower case, so the read must match
        // component, property and node names without regard to case.
        f.storage->FWlasciwosci = {QStringLiteral("knob1.") + property.toLower()};
        f.store(QStringLiteral("Comp\\knob1\\") + property.toLower(), text);
        // German writes decimals with a comma, yet "2.5" must read as 2.5, so parsing does not
        // follow the default locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        f.storage->CzytajKomponenty();
        QLocale::setDefault(QLocale::c());
        QVariant actual = f.knob->property(property.toLatin1().constData());
        // An enum property comes back as a Kolor variant, and converting it to int lets it compare
        // with the expected row.
        if (actual.metaType().flags() & QMetaType::IsEnumeration)
            actual = QVariant(actual.toInt());
        // Flagi is compared through the field's integer, so the QFlags variant never has to
        // convert to text.
        if (property == QLatin1String("Flagi"))
            actual = QVariant(int(f.knob->flagi.toInt()));
        // Comparing as text covers the int, qlonglong, double, QString, QChar and bool rows alike.
        QCOMPARE(actual.toString(), expected.toString());
    }

    // Text that is not a number in a float property throws Error and ends the whole read. Pozycja,
    // listed after Ulamek, and the user variable V both keep their earlier values.
    void floatThatIsNotANumberStopsThePass()
    {
        Fixture f;
        QString var = QStringLiteral("before");
        f.storage->DodajZmienna(QStringLiteral("V"), &var);
        f.storage->FWlasciwosci = {QStringLiteral("Knob1.Ulamek"), QStringLiteral("Knob1.Pozycja")};
        // The comma and the trailing x make this text invalid for a float.
        f.store(QStringLiteral("Comp\\Knob1\\Ulamek"), QStringLiteral("1,5x"));
        f.store(QStringLiteral("Comp\\Knob1\\Pozycja"), QStringLiteral("3"));
        f.store(QStringLiteral("UserData\\V"), QStringLiteral("after"));
        QVERIFY_THROWS_EXCEPTION(Error, f.storage->CzytajWszystko(sriWszystko));
        QCOMPARE(f.knob->pozycja, 7);
        QCOMPARE(var, QStringLiteral("before"));
    }

    // Records every handler call across a full write, a full read and a components-only read, and
    // checks their order and arguments.
    void eventsAroundPasses()
    {
        Fixture f;
        QStringList log;
        // note builds a handler that logs a fixed label. noteNode also logs the node's name, or
        // "null" when either pointer is missing.
        auto note = [&log](const QString &what) { return [&log, what](QObject *) { log << what; }; };
        auto noteNode = [&log](const QString &what) {
            return [&log, what](QObject *, TqxXML *xml, TqxXMLNode *node) {
                log << what + QLatin1Char(':') + (xml && node ? node->Name() : QStringLiteral("null"));
            };
        };
        f.storage->BeforeCzytajWsz = note(QStringLiteral("beforeRead"));
        f.storage->AfterCzytajWsz = note(QStringLiteral("afterRead"));
        f.storage->BeforeZapiszWsz = note(QStringLiteral("beforeWrite"));
        f.storage->AfterZapiszWsz = note(QStringLiteral("afterWrite"));
        f.storage->AfterZmianaSkali = note(QStringLiteral("scale"));
        f.storage->OnCzytajZmienne = noteNode(QStringLiteral("readVars"));
        f.storage->OnCzytajZmienneGlobal = noteNode(QStringLiteral("readGlobal"));
        f.storage->OnZapiszZmienne = noteNode(QStringLiteral("writeVars"));
        f.storage->ZapiszWszystko(sriWszystko);
        f.storage->CzytajWszystko(sriWszystko);
        // With the form scale no longer kept, the components-only read reports a scale change
        // between its before and after events. The earlier full read logged none.
        f.storage->FZachowajSkaleFormy = false;
        f.storage->CzytajWszystko(sriKomponenty);
        // A write logs only writeVars, with the UserData node. The full read logs readGlobal with
        // the global node before readVars. The components-only read calls no variable handler.
        QCOMPARE(log, QStringList({QStringLiteral("beforeWrite"), QStringLiteral("writeVars:UserData"),
                                   QStringLiteral("afterWrite"), QStringLiteral("beforeRead"),
                                   QStringLiteral("readGlobal:global"), QStringLiteral("readVars:UserData"),
                                   QStringLiteral("afterRead"), QStringLiteral("beforeRead"), QStringLiteral("scale"),
                                   QStringLiteral("afterRead")}));
        // The global element exists only because a handler asked for it.
        QVERIFY(WspolnyXML().xml()->NodeByPath(QStringLiteral("global")));
    }

    // While automatic sections are on, SetSekcja is ignored and the section is the owner's name.
    // Turning them off lets an explicit name take effect.
    void sectionFollowsOwnerUnlessFixed()
    {
        Fixture f;
        f.storage->SetSekcja(QStringLiteral("Inna"));
        QCOMPARE(f.storage->Sekcja(), QStringLiteral("MainForm"));
        f.storage->SetAutoSekcja(false);
        f.storage->SetSekcja(QStringLiteral("UpdateDialogForm"));
        QString v = QStringLiteral("x");
        f.storage->DodajZmienna(QStringLiteral("V"), &v);
        f.storage->ZapiszZmienne();
        QVERIFY(WspolnyXML().xml()->NodeByPath(QStringLiteral("UpdateDialogForm\\UserData\\V")));
        // Nothing was written under the owner's name, so the explicit section fully replaced it.
        QCOMPARE(WspolnyXML().xml()->NodeByPath(QStringLiteral("MainForm")), nullptr);
    }

    // Each axis is handled on its own. A window that overlaps the desktop by at least one pixel
    // stays put; otherwise that coordinate moves to the desktop's left or top edge.
    void movedBackOntoDesktop_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QPoint>("expected");
        const QRect desktop(0, 0, 1280, 1024);
        QTest::newRow("inside") << QRect(100, 100, 300, 200) << QPoint(100, 100);
        QTest::newRow("right of all screens") << QRect(3000, 100, 300, 200) << QPoint(0, 100);
        // QRect(0, 0, 1280, 1024) ends at x 1279 and y 1023, so a window starting there still
        // overlaps by one pixel.
        QTest::newRow("one pixel overlap stays") << QRect(1279, 1023, 300, 200) << QPoint(1279, 1023);
        // Starting at x 1280, the window overlaps nothing, so x becomes 0 while y stays 5.
        QTest::newRow("touching right edge") << QRect(1280, 5, 300, 200) << QPoint(0, 5);
        QTest::newRow("above and left") << QRect(-400, -300, 300, 200) << QPoint(0, 0);
        // Starting at -299 with width 300, the window ends at x 0 and keeps one column on screen.
        QTest::newRow("partly left stays") << QRect(-299, 10, 300, 200) << QPoint(-299, 10);
        // Only y is off the desktop, so only y is reset.
        QTest::newRow("below") << QRect(10, 1024, 300, 200) << QPoint(10, 0);
    }

    void movedBackOntoDesktop()
    {
        QFETCH(QRect, window);
        QFETCH(QPoint, expected);
        QCOMPARE(PrzesunNaPulpit(window, QRect(0, 0, 1280, 1024)), expected);
    }

    // The rows fit value × scale / 100, times dpi / ppi when withDpi is set, rounded half to even.
    // So 16 × 1.5 × 120 / 96 = 30, 16 × 1.5 = 24, 5 × 1.5 = 7.5 gives 8, 5 × 0.5 = 2.5 gives 2,
    // and ppi 0 counts as 96, so 10 × 192 / 96 = 20.
    void scaleFactor_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<double>("dpi");
        QTest::addColumn<int>("ppi");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("withDpi");
        QTest::addColumn<int>("expected");
        QTest::newRow("150% at 120 dpi") << 150 << 120.0 << 96 << 16 << true << 30;
        QTest::newRow("dpi ignored") << 150 << 120.0 << 96 << 16 << false << 24;
        QTest::newRow("half to even down") << 150 << 96.0 << 96 << 5 << false << 8;
        QTest::newRow("half to even: 2.5 gives 2") << 50 << 96.0 << 96 << 5 << false << 2;
        QTest::newRow("ppi 0 means 96") << 100 << 192.0 << 0 << 10 << true << 20;
    }

    void scaleFactor()
    {
        QFETCH(int, scale);
        QFETCH(double, dpi);
        QFETCH(int, ppi);
        QFETCH(int, value);
        QFETCH(bool, withDpi);
        QFETCH(int, expected);
        FakeDesktop desktop;
        desktop.skala = quint16(scale);
        desktop.dpi = dpi;
        // The services are installed before the Fixture's storage is made, and removed at the end
        // because desktop lives on this stack frame.
        UstawUslugiOkien(&desktop);
        Fixture f;
        f.storage->SetPixelsPerInch(ppi);
        QCOMPARE(f.storage->SkalaFormy_Skaluj(value, withDpi), expected);
        // Only the main storage changes the scale.
        f.storage->SetSkalaFormy(200);
        QCOMPARE(desktop.skala, quint16(scale));
        // Once the storage is marked as the main one, the same call reaches the desktop services.
        f.storage->FMainDataStorage = true;
        f.storage->SetSkalaFormy(200);
        QCOMPARE(desktop.skala, quint16(200));
        UstawUslugiOkien(nullptr);
    }
};

PELMORA_TEST(TestQXStorage)
#include "tst_qxstorage.moc"
