// SPDX-License-Identifier: MIT
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "util/verinfo.h"
#include "util/verinfobuild.h"
#include "util/verinfoprogram.h"
#include "testrunner.h"

using namespace pelmora;
using namespace Qt::StringLiterals;

namespace {

// Writes the low 16 bits of v at offset at, low byte first. Both bytes must already exist in b,
// and any higher bits of v are dropped.
void put16(QByteArray &b, qsizetype at, std::uint32_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Little-endian 32-bit write as two 16-bit halves, with the low half first.
void put32(QByteArray &b, qsizetype at, std::uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

TBlokWersjiDane sample(std::uint32_t flags = 0)
{
    TBlokWersjiDane d;
    d.FileVersion = {1, 2, 3, 4};
    d.ProductVersion = {5, 6, 7, 8};
    d.FileFlags = flags;
    d.Strings = {{u"CompanyName"_s, u"Ostrel"_s}, {u"ProductName"_s, u"Pelmora"_s},
                 {u"FileDescription"_s, u"Sprawdzanie uprawnień"_s}, {u"Własny"_s, u"żółw"_s}};
    return d;
}

// A minimal 32-bit Windows executable: headers and one .rsrc section holding the given block as
// its RT_VERSION resource (type 16, name 1, language 0x415), or no resource directory at all.
QByteArray tinyPe(const QByteArray &block, bool withResource = true)
{
    // The PE header is at 0x40. The optional header follows its 4-byte signature and 20-byte file
    // header. The one section header follows the 224-byte optional header, and the section's bytes
    // start at file offset 0x200.
    const qsizetype peAt = 0x40, optional = peAt + 24, sections = optional + 224, raw = 0x200;
    const std::uint32_t rva = 0x1000;
    // Three directories of 0x18 bytes (0x48) plus one 16-byte data entry make 0x58 bytes of tables
    // before the block.
    const QByteArray::size_type rsrcSize = 0x58 + block.size();
    QByteArray pe(raw + rsrcSize, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    // The field at 0x3C gives the offset of the PE signature.
    put32(pe, 0x3C, peAt);
    pe.replace(peAt, 4, QByteArray("PE\0\0", 4));
    put16(pe, peAt + 4, 0x14C);
    put16(pe, peAt + 6, 1);
    put16(pe, peAt + 20, 224);
    put16(pe, optional, 0x10B);
    put32(pe, optional + 92, 16);
    // Data directories start at optional + 96, 8 bytes each. The entry at 112 is the resource
    // table, left zero for the file without resources.
    if (withResource) {
        put32(pe, optional + 112, rva);
        put32(pe, optional + 116, static_cast<std::uint32_t>(rsrcSize));
    }
    // The section maps its file bytes at 0x200 to the virtual address 0x1000, so an address inside
    // it is found at raw + (rva - 0x1000).
    pe.replace(sections, 5, ".rsrc");
    put32(pe, sections + 8, static_cast<std::uint32_t>(rsrcSize));
    put32(pe, sections + 12, rva);
    put32(pe, sections + 16, static_cast<std::uint32_t>(rsrcSize));
    put32(pe, sections + 20, raw);
    // Type, name and language directories, one entry each, then the data entry and the block.
    const std::pair<std::uint32_t, std::uint32_t> levels[] = {{16, 0x80000018}, {1, 0x80000030}, {0x415, 0x48}};
    // Each directory is a 16-byte header whose id-entry count at +14 is 1, followed by that entry:
    // the id at +16 and the target at +20. A target with the high bit set is the offset of the
    // next directory (0x18, 0x30); 0x48, without it, is the data entry.
    for (int i = 0; i < 3; ++i) {
        const qsizetype dir = raw + qsizetype(i) * 0x18;
        put16(pe, dir + 14, 1);
        put32(pe, dir + 16, levels[i].first);
        put32(pe, dir + 20, levels[i].second);
    }
    // The data entry gives the block's virtual address, right after the 0x58 bytes of tables, and
    // its size.
    put32(pe, raw + 0x48, rva + 0x58);
    put32(pe, raw + 0x4C, static_cast<std::uint32_t>(block.size()));
    pe.replace(raw + 0x58, block.size(), block);
    return pe;
}

// A hand-made block node, for blocks the builder never writes.
QByteArray node(const QString &key, std::uint16_t type, const QByteArray &value, const QList<QByteArray> &children = {})
{
    // Six header bytes hold the length, value length and type. They are filled in at the end, once
    // the size is known.
    QByteArray b(6, '\0');
    // The key goes in as little-endian UTF-16 with its terminating zero, padded to a 4-byte
    // boundary.
    for (const QChar c : key + QChar(0))
        b.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
    while (b.size() % 4)
        b.append('\0');
    b.append(value);
    // Each child starts on a 4-byte boundary, and the padding counts in the node's total length.
    for (const QByteArray &c : children) {
        while (b.size() % 4)
            b.append('\0');
        b.append(c);
    }
    put16(b, 0, static_cast<std::uint32_t>(b.size()));
    put16(b, 2, static_cast<std::uint32_t>(value.size()));
    put16(b, 4, type);
    return b;
}

QByteArray translation()
{
    // One Translation value whose first word is 0x0415, the same language id as the resource entry
    // in tinyPe.
    return node(u"VarFileInfo"_s, 1, {}, {node(u"Translation"_s, 0, QByteArray("\x15\x04\xB0\x04", 4))});
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    // Returns an empty path on a failed open or short write, so callers can test it.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return path;
}

} // namespace

class TestVerInfo final : public QObject
{
    Q_OBJECT

private slots:
    void readsBlockFields()
    {
        // The block is parsed straight from memory, with no file involved.
        const TVerInfoRes r = TVerInfoRes::FromBlock(BudujBlokWersji(sample()));
        QCOMPARE(r.FileVersion(), u"1.2.3.4"_s);
        QCOMPARE(r.ProductVersion(), u"5.6.7.8"_s);
        QCOMPARE(r.VerInfoVer().wMajor, 1);
        QCOMPARE(r.VerInfoVer().wBuild, 4);
        // sample() leaves FileOS at the struct's default, which reads as this text.
        QCOMPARE(r.FileOS(), u"Przeznaczona dla Win32 API w Windows NT"_s);
        QCOMPARE(r.GetPreDefKeyString(TVerInfoType::viCompanyName), u"Ostrel"_s);
        QCOMPARE(r.GetPreDefKeyString(TVerInfoType::viFileDescription), u"Sprawdzanie uprawnień"_s);
        // The lookup key differs from Własny in letter case, Polish letter included, and still
        // matches.
        QCOMPARE(r.GetUserDefKeyString(u"własny"_s), u"żółw"_s);
        QVERIFY(r.GetPreDefKeyString(TVerInfoType::viComments).isEmpty());
        QVERIFY(r.FileFlags().isEmpty());
    }

    void flagTexts_data()
    {
        QTest::addColumn<std::uint32_t>("flags");
        QTest::addColumn<std::uint32_t>("mask");
        QTest::addColumn<QString>("znaczniki");
        // Only flags inside the mask are reported, as texts joined by a comma and a space in the
        // order shown.
        QTest::newRow("debug and pre-release") << (VS_FF_DEBUG | VS_FF_PRERELEASE) << 0x3Fu
                                               << u"Pre-release, Wersja testowa"_s;
        QTest::newRow("all four in order") << 0x2Bu << 0x3Fu
                                           << u"Pre-release, Wersja prywatna, Wersja specjalna, Wersja testowa"_s;
        // The debug flag lies outside the mask here and is dropped.
        QTest::newRow("flag outside the mask") << (VS_FF_DEBUG | VS_FF_PRERELEASE) << VS_FF_PRERELEASE
                                               << u"Pre-release"_s;
        QTest::newRow("none") << 0u << 0x3Fu << QString();
    }

    void flagTexts()
    {
        QFETCH(std::uint32_t, flags);
        QFETCH(std::uint32_t, mask);
        QFETCH(QString, znaczniki);
        TBlokWersjiDane d = sample(flags);
        d.FileFlagsMask = mask;
        TPF_WersjaPliku w;
        QVERIFY(CzytajWersjeBloku(BudujBlokWersji(d), w));
        QCOMPARE(w.Znaczniki, znaczniki);
    }

    void fileOsTexts_data()
    {
        QTest::addColumn<std::uint32_t>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("win16") << 0x1u << u"Przeznaczony dla 16-bitowych Windows"_s;
        QTest::newRow("dos win32") << 0x10004u << u"Aplikacja DOSowa Win32 API"_s;
        QTest::newRow("os2 pm32") << 0x30003u << u"Przeznaczona dla 32-bit Protected Mode na 32-bitowym OS/2"_s;
        QTest::newRow("nt") << 0x40000u << u"Przeznaczony dla Windows NT"_s;
        // A code with no text of its own gives the unknown-platform text.
        QTest::newRow("other") << 0x5u << u"Nieznana platforma systemowa"_s;
    }

    void fileOsTexts()
    {
        QFETCH(std::uint32_t, code);
        QFETCH(QString, text);
        TBlokWersjiDane d = sample();
        d.FileOS = code;
        QCOMPARE(TVerInfoRes::FromBlock(BudujBlokWersji(d)).FileOS(), text);
    }

    void readsWindowsExecutable()
    {
        QTemporaryDir dir;
        // The full path is exercised: file, PE headers, the three resource directories, then the
        // same kind of block as above.
        const QString exe = writeFile(dir, u"prog.exe"_s, tinyPe(BudujBlokWersji(sample(VS_FF_DEBUG | VS_FF_PRERELEASE))));
        QVERIFY(!exe.isEmpty());
        TPF_WersjaPliku w;
        QVERIFY(CzytajWersjePliku(exe, w));
        QCOMPARE(w.FileVersion, u"1.2.3.4"_s);
        QCOMPARE(w.ProductVersion, u"5.6.7.8"_s);
        QCOMPARE(w.ProductName, u"Pelmora"_s);
        QCOMPARE(w.Znaczniki, u"Pre-release, Wersja testowa"_s);
        // Release is the third number of the file version 1.2.3.4.
        QCOMPARE(w.Ver.Release, 3);
        QCOMPARE(PodajWersjePliku(exe, u"?"_s), u"1.2.3.4"_s);
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("kind"); // 0 ENoVerInfoError, 1 EVerInfoError, 2 eNoFixeVerInfo
        QTest::addColumn<QString>("message");
        const QString none = u"Niedostępna informacja o wersji."_s;
        const QByteArray fixed(52, '\x01');
        // A PE file with no resource directory and a file that is not PE at all raise the same
        // kind and message.
        QTest::newRow("executable without resources") << tinyPe({}, false) << 0 << none;
        QTest::newRow("not an executable") << QByteArray("#!/bin/sh\necho hi\n") << 0 << none;
        // A block cut to 40 bytes raises the general kind, still with the no-information message.
        QTest::newRow("damaged block") << tinyPe(BudujBlokWersji(sample()).left(40)) << 1 << none;
        // Full-size fixed info and a StringFileInfo, but no VarFileInfo, so no translation is
        // found.
        QTest::newRow("no translation")
            << tinyPe(node(u"VS_VERSION_INFO"_s, 0, fixed, {node(u"StringFileInfo"_s, 1, {})})) << 1
            << u"Brak informacji o wersji językowej."_s;
        // Fixed info four bytes short of 52, with a valid translation, raises the fixed-info kind.
        QTest::newRow("short fixed info") << tinyPe(node(u"VS_VERSION_INFO"_s, 0, fixed.left(48), {translation()}))
                                          << 2 << u"Brak informacji \"Fixed File Info\""_s;
    }

    void errors()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = writeFile(dir, u"f.exe"_s, file);
        // Handlers are tried in order, so the kind checked is the first listed type that matches
        // the thrown object.
        try {
            TVerInfoRes r(path);
            QFAIL("no error raised");
        } catch (const ENoVerInfoError &e) {
            QCOMPARE(kind, 0);
            QCOMPARE(e.message(), message);
        } catch (const eNoFixeVerInfo &e) {
            QCOMPARE(kind, 2);
            QCOMPARE(e.message(), message);
        } catch (const EVerInfoError &e) {
            QCOMPARE(kind, 1);
            QCOMPARE(e.message(), message);
        }
        // Whatever was thrown, the non-throwing readers report failure: false, or the given
        // fallback text.
        TPF_WersjaPliku w;
        QVERIFY(!CzytajWersjePliku(path, w));
        QCOMPARE(PodajWersjePliku(path, u"brak"_s), u"brak"_s);
    }

    void missingFileLeavesRecord()
    {
        TPF_WersjaPliku w;
        w.FileVersion = u"9.9.9.9"_s;
        // A failed read leaves every field of the record as it was.
        QVERIFY(!CzytajWersjePliku(u"/nonexistent/prog.exe"_s, w));
        QCOMPARE(w.FileVersion, u"9.9.9.9"_s);
        QVERIFY_THROWS_EXCEPTION(ENoVerInfoError, TVerInfoRes(u"/nonexistent/prog.exe"_s));
    }

    void programCarriesItsVersion()
    {
        TPF_WersjaPliku w;
        // An empty path stands for the running program, whose version matches the project version
        // the test was built with.
        QVERIFY(CzytajWersjePliku({}, w));
        QCOMPARE(w.FileVersion, QStringLiteral(PELMORA_TEST_PROJECT_VERSION));
        QCOMPARE(WersjaProgramu(), w.FileVersion);
        QCOMPARE(PodajWersjePliku({}, u"x"_s), w.FileVersion);
        QCOMPARE(w.ProductName, u"Pelmora"_s);
        QCOMPARE(w.CompanyName, u"Ostrel"_s);
    }
};

PELMORA_TEST(TestVerInfo)
#include "tst_verinfo.moc"
