// SPDX-License-Identifier: MIT
#include "util/verinfo.h"

#include <optional>
#include <vector>

#include <QFile>

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

const QString NoVerInfoText = u"Niedostępna informacja o wersji."_s;

// Reads 'bytes' bytes at 'at' little-endian, lowest byte first; for example, 0x34 0x12 with bytes
// 2 gives 0x1234. It returns nullopt instead of reading outside the array, which is how every
// parser below detects truncated input.
std::optional<std::uint32_t> le(const QByteArray &b, qsizetype at, int bytes)
{
    if (at < 0 || bytes <= 0 || at > b.size() - bytes)
        return std::nullopt;
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(b[at + i]);
    return v;
}

// Rounds up to a multiple of 4: 5 becomes 8 and 8 stays 8. The block pads keys, values and
// children to 4-byte boundaries.
qsizetype align4(qsizetype at)
{
    return (at + 3) & ~qsizetype(3);
}

// One node of the block: a key, a value and the children that follow it.
struct Node
{
    QString key;
    std::uint16_t type = 0;
    QByteArray value;
    std::vector<Node> children;
};

// Reads the node at `at` of block `b`, not beyond `end`; nullopt when it is damaged.
std::optional<Node> readNode(const QByteArray &b, qsizetype at, qsizetype end, int depth = 0)
{
    // The header is three 16-bit words: total node length, value length and value type. A node is
    // rejected if its length is under 6 (too short for the header), if it reaches past its
    // parent's end, or if it is nested deeper than 8 levels, which also bounds the recursion.
    const auto length = le(b, at, 2);
    const auto valueLength = le(b, at + 2, 2);
    const auto type = le(b, at + 4, 2);
    if (!length || !valueLength || !type || *length < 6 || at + *length > end || depth > 8)
        return std::nullopt;
    const qsizetype nodeEnd = at + *length;
    Node node;
    node.type = static_cast<std::uint16_t>(*type);
    qsizetype p = at + 6;
    // The key is UTF-16 ending in a zero character. Running past the node end without finding that
    // zero marks the node as damaged.
    for (;;) {
        const auto ch = le(b, p, 2);
        if (!ch || p + 2 > nodeEnd)
            return std::nullopt;
        p += 2;
        if (*ch == 0)
            break;
        node.key.append(QChar(static_cast<char16_t>(*ch)));
    }
    p = align4(p);
    // A text value counts its length in characters, a binary one in bytes.
    qsizetype valueBytes = node.type == 1 ? qsizetype(*valueLength) * 2 : qsizetype(*valueLength);
    // A value claiming more than the node holds is cut to what remains rather than failing the
    // node.
    if (p + valueBytes > nodeEnd)
        valueBytes = std::max<qsizetype>(0, nodeEnd - p);
    node.value = b.mid(p, valueBytes);
    p = align4(p + valueBytes);
    // Children follow until fewer than 6 bytes remain, and one damaged child fails the whole node.
    // The child's length can be dereferenced unchecked because readNode has just validated it.
    while (p + 6 <= nodeEnd) {
        auto child = readNode(b, p, nodeEnd, depth + 1);
        if (!child)
            return std::nullopt;
        const qsizetype childLength = *le(b, p, 2);
        node.children.push_back(std::move(*child));
        p = align4(p + childLength);
    }
    return node;
}

// Key lookup is case-insensitive and returns the first child with that key.
const Node *child(const Node &n, const QString &key)
{
    for (const Node &c : n.children)
        if (c.key.compare(key, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const Node *findPath(const Node &root, const QStringList &path)
{
    const Node *n = &root;
    for (const QString &part : path) {
        n = child(*n, part);
        if (!n)
            return nullptr;
    }
    return n;
}

// Decodes UTF-16 pairs up to the first zero character or the end; an odd trailing byte is ignored.
QString textValue(const QByteArray &v)
{
    QString s;
    for (qsizetype i = 0; i + 1 < v.size(); i += 2) {
        const auto ch = static_cast<char16_t>(*le(v, i, 2));
        if (ch == 0)
            break;
        s.append(QChar(ch));
    }
    return s;
}

QString versionText(std::uint32_t ms, std::uint32_t ls)
{
    return u"%1.%2.%3.%4"_s.arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

// Maps an address inside the loaded image to its place in the file.
std::optional<qsizetype> rvaToOffset(const QByteArray &pe, qsizetype sections, int count, std::uint32_t rva)
{
    // Section headers are 40 bytes apart, with virtual size, virtual address, raw size and raw
    // offset at 8, 12, 16 and 20. The larger of the two sizes decides whether the address falls
    // inside. For example, with address 0x1000 and raw offset 0x400, rva 0x1234 maps to file
    // offset 0x634.
    for (int i = 0; i < count; ++i) {
        const qsizetype s = sections + qsizetype(i) * 40;
        const auto vsize = le(pe, s + 8, 4);
        const auto va = le(pe, s + 12, 4);
        const auto rawSize = le(pe, s + 16, 4);
        const auto raw = le(pe, s + 20, 4);
        if (!vsize || !va || !rawSize || !raw)
            return std::nullopt;
        const std::uint32_t span = std::max(*vsize, *rawSize);
        if (rva >= *va && rva - *va < span)
            return qsizetype(*raw) + (rva - *va);
    }
    return std::nullopt;
}

} // namespace

QString NazwaKluczaWersji(TVerInfoType AVerKind)
{
    // Any value outside the listed kinds gives an empty key.
    switch (AVerKind) {
    case TVerInfoType::viCompanyName: return u"CompanyName"_s;
    case TVerInfoType::viFileDescription: return u"FileDescription"_s;
    case TVerInfoType::viFileVersion: return u"FileVersion"_s;
    case TVerInfoType::viInternalName: return u"InternalName"_s;
    case TVerInfoType::viLegalCopyright: return u"LegalCopyright"_s;
    case TVerInfoType::viLegalTrademarks: return u"LegalTrademarks"_s;
    case TVerInfoType::viOriginalFilename: return u"OriginalFilename"_s;
    case TVerInfoType::viProductName: return u"ProductName"_s;
    case TVerInfoType::viProductVersion: return u"ProductVersion"_s;
    case TVerInfoType::viComments: return u"Comments"_s;
    }
    return {};
}

QString TekstFileOS(std::uint32_t AFileOS)
{
    switch (AFileOS) {
    case 0x1: return u"Przeznaczony dla 16-bitowych Windows"_s;
    case 0x2: return u"Przeznaczony dla 16-bit Protected Mode"_s;
    case 0x3: return u"Przeznaczony dla 32-bit Protected Mode"_s;
    case 0x4: return u"Przeznaczony dla 32-bitowych Windows"_s;
    case 0x10000: return u"Przeznaczony dla MS-DOS"_s;
    case 0x10001: return u"Aplikacja DOSowa 16-bitowych Windows"_s;
    case 0x10004: return u"Aplikacja DOSowa Win32 API"_s;
    case 0x20000: return u"Przeznaczony dla 16-bitowego OS/2"_s;
    case 0x20002: return u"Przeznaczona dla 16-bit Protected Mode na 16-bitowym OS/2"_s;
    case 0x30000: return u"Przeznaczony dla 32-bitowego OS/2"_s;
    case 0x30003: return u"Przeznaczona dla 32-bit Protected Mode na 32-bitowym OS/2"_s;
    case 0x40000: return u"Przeznaczony dla Windows NT"_s;
    case 0x40004: return u"Przeznaczona dla Win32 API w Windows NT"_s;
    default: return u"Nieznana platforma systemowa"_s;
    }
}

QByteArray ZasobWersjiPE(const QByteArray &APlik)
{
    const QByteArray &pe = APlik;
    // Every failed check below returns an empty array, which the constructor treats as having no
    // version resource.
    if (!pe.startsWith("MZ"))
        return {};
    const auto lfanew = le(pe, 0x3C, 4);
    if (!lfanew || pe.mid(*lfanew, 4) != QByteArray("PE\0\0", 4))
        return {};
    const qsizetype coff = qsizetype(*lfanew) + 4;
    const auto sectionCount = le(pe, coff + 2, 2);
    const auto optionalSize = le(pe, coff + 16, 2);
    const qsizetype optional = coff + 20;
    const auto magic = le(pe, optional, 2);
    if (!sectionCount || !optionalSize || !magic)
        return {};
    // The header kind decides where the directory count and the directories lie; any other kind is
    // refused.
    const bool pe32plus = *magic == 0x20B;
    if (!pe32plus && *magic != 0x10B)
        return {};
    const auto dirCount = le(pe, optional + (pe32plus ? 108 : 92), 4);
    if (!dirCount || *dirCount < 3)
        return {};
    // The resource directory is the third 8-byte directory entry, hence the requirement of at
    // least three. It must also lie within the declared optional header size.
    const qsizetype resourceDirEntry = optional + (pe32plus ? 112 : 96) + 2 * 8;
    if (resourceDirEntry + 8 > optional + qsizetype(*optionalSize))
        return {};
    const auto resourceRva = le(pe, resourceDirEntry, 4);
    if (!resourceRva || *resourceRva == 0)
        return {};
    const qsizetype sections = optional + qsizetype(*optionalSize);
    const int count = static_cast<int>(*sectionCount);
    const auto root = rvaToOffset(pe, sections, count, *resourceRva);
    if (!root)
        return {};

    // Three levels: type (RT_VERSION = 16), then the first name, then the first language.
    auto entries = [&](qsizetype dir) -> std::optional<std::pair<qsizetype, int>> {
        const auto named = le(pe, dir + 12, 2);
        const auto ids = le(pe, dir + 14, 2);
        if (!named || !ids)
            return std::nullopt;
        return std::pair{dir + 16, static_cast<int>(*named + *ids)};
    };
    auto level = *root;
    auto list = entries(level);
    if (!list)
        return {};
    std::optional<std::uint32_t> next;
    // The first level is searched for the version type, stopping at the first match.
    for (int i = 0; i < list->second && !next; ++i) {
        const auto id = le(pe, list->first + qsizetype(i) * 8, 4);
        const auto target = le(pe, list->first + qsizetype(i) * 8 + 4, 4);
        if (!id || !target)
            return {};
        if (*id == 16)
            next = *target;
    }
    // At the next two levels the target must have its high bit set, marking a subdirectory. With
    // that bit cleared, the target is an offset counted from the resource root, and only the first
    // entry of each level is followed.
    for (int depth = 0; depth < 2; ++depth) {
        if (!next || (*next & 0x80000000u) == 0)
            return {};
        level = *root + qsizetype(*next & 0x7FFFFFFFu);
        list = entries(level);
        if (!list || list->second < 1)
            return {};
        next = le(pe, list->first + 4, 4);
    }
    // After the language level the target must be a plain offset to a data entry holding the
    // data's address and size.
    if (!next || (*next & 0x80000000u) != 0)
        return {};
    const qsizetype dataEntry = *root + qsizetype(*next);
    const auto dataRva = le(pe, dataEntry, 4);
    const auto dataSize = le(pe, dataEntry + 4, 4);
    if (!dataRva || !dataSize)
        return {};
    const auto data = rvaToOffset(pe, sections, count, *dataRva);
    // The data must end within the file.
    if (!data || *data + qsizetype(*dataSize) > pe.size())
        return {};
    return pe.mid(*data, *dataSize);
}

TVerInfoRes::TVerInfoRes(const QString &AFileName) : FFileName(AFileName)
{
    // An empty name and an unreadable file both give ENoVerInfoError, as does a file with no
    // version resource.
    QFile f(AFileName);
    if (AFileName.isEmpty() || !f.open(QIODevice::ReadOnly))
        throw ENoVerInfoError(NoVerInfoText);
    RezBuffer = ZasobWersjiPE(f.readAll());
    if (RezBuffer.isEmpty())
        throw ENoVerInfoError(NoVerInfoText);
    Parse();
}

TVerInfoRes TVerInfoRes::FromBlock(const QByteArray &ABlock)
{
    // Parses a raw version block as the constructor would, but without a file; an empty block
    // throws ENoVerInfoError.
    TVerInfoRes r;
    if (ABlock.isEmpty())
        throw ENoVerInfoError(NoVerInfoText);
    r.RezBuffer = ABlock;
    r.Parse();
    return r;
}

void TVerInfoRes::Parse()
{
    // A damaged block or a missing Translation value throws EVerInfoError. Only the first pair of
    // the Translation value is kept.
    const auto root = readNode(RezBuffer, 0, RezBuffer.size());
    if (!root)
        throw EVerInfoError(NoVerInfoText);
    const Node *trans = findPath(*root, {u"VarFileInfo"_s, u"Translation"_s});
    if (!trans || trans->value.size() < 4)
        throw EVerInfoError(u"Brak informacji o wersji językowej."_s);
    TransTable = *le(trans->value, 0, 4);
    // The fixed part is 13 32-bit words (52 bytes). Indices 2 and 3 hold the file version, 4 and 5
    // the product version, 6 and 7 the flag mask and flags, and 8 the OS.
    if (root->value.size() < 52)
        throw eNoFixeVerInfo(u"Brak informacji \"Fixed File Info\""_s);
    for (int i = 0; i < 13; ++i)
        FixedFileInfo[static_cast<std::size_t>(i)] = *le(root->value, qsizetype(i) * 4, 4);

    const std::uint32_t mask = FixedFileInfo[6];
    const std::uint32_t flags = FixedFileInfo[7];
    const std::pair<std::uint32_t, QString> names[] = {
        {VS_FF_PRERELEASE, u"Pre-release"_s},
        {VS_FF_PRIVATEBUILD, u"Wersja prywatna"_s},
        {VS_FF_SPECIALBUILD, u"Wersja specjalna"_s},
        {VS_FF_DEBUG, u"Wersja testowa"_s},
    };
    // A flag is listed only when it is set in both the mask and the flags, in the order of the
    // table.
    for (const auto &[flag, text] : names)
        if ((mask & flag) && (flags & flag))
            FFileFlags.append(text);

    FVerInfoVer.wMajor = static_cast<std::uint16_t>(FixedFileInfo[2] >> 16);
    FVerInfoVer.wMinor = static_cast<std::uint16_t>(FixedFileInfo[2] & 0xFFFF);
    FVerInfoVer.wRelease = static_cast<std::uint16_t>(FixedFileInfo[3] >> 16);
    FVerInfoVer.wBuild = static_cast<std::uint16_t>(FixedFileInfo[3] & 0xFFFF);
}

QString TVerInfoRes::FileVersion() const
{
    return versionText(FixedFileInfo[2], FixedFileInfo[3]);
}

QString TVerInfoRes::ProductVersion() const
{
    return versionText(FixedFileInfo[4], FixedFileInfo[5]);
}

QString TVerInfoRes::FileOS() const
{
    return TekstFileOS(FixedFileInfo[8]);
}

QString TVerInfoRes::GetPreDefKeyString(TVerInfoType AVerKind) const
{
    return GetUserDefKeyString(NazwaKluczaWersji(AVerKind));
}

QString TVerInfoRes::GetUserDefKeyString(const QString &AKey) const
{
    // The block is parsed again on each call. A damaged block or a missing key gives an empty text
    // rather than an exception.
    const auto root = readNode(RezBuffer, 0, RezBuffer.size());
    if (!root)
        return {};
    // The table name is the low 16 bits and then the high 16 bits, each as four lower-case hex
    // digits: 0x04E20415 gives "041504e2". Child lookup is case-insensitive, so an upper-case name
    // in the file still matches.
    const QString table = u"%1%2"_s.arg(TransTable & 0xFFFF, 4, 16, QChar(u'0')).arg(TransTable >> 16, 4, 16, QChar(u'0'));
    const Node *n = findPath(*root, {u"StringFileInfo"_s, table, AKey});
    return n ? textValue(n->value) : QString();
}

} // namespace pelmora
