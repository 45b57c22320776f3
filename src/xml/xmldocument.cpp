// SPDX-License-Identifier: MIT
#include "xml/xmldocument.h"

#include <array>
#include <cstring>

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include "util/ansi.h"
#include "util/errors.h"
#include "xml/xmlreader_p.h"

namespace pelmora {
namespace {

[[noreturn]] void throwFileError(const QString &what, const QFile &file)
{
    throw Error(QStringLiteral("%1 \"%2\": %3").arg(what, file.fileName(), file.errorString()));
}

// Reads from the current position to the end; false when there is nothing to read or
// more than the limit.
bool readRest(QIODevice &stream, TqxXMLBuf &out)
{
    if (!stream.isSequential()) {
        const qint64 rest = stream.size() - stream.pos();
        if (rest <= 0 || rest > TqxXML::kMaxInputBytes)
            return false;
        out = stream.read(rest);
        return !out.isEmpty();
    }
    while (out.size() <= TqxXML::kMaxInputBytes) {
        const QByteArray chunk = stream.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        out += chunk;
    }
    return !out.isEmpty() && out.size() <= TqxXML::kMaxInputBytes;
}

// One UTF-16LE code unit per byte of the ANSI code page.
QByteArray widenAnsi(const QByteArray &bytes)
{
    static const std::array<quint16, 256> table = [] {
        std::array<quint16, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[std::size_t(b)] = ZAnsi(QByteArray(1, char(b))).at(0).unicode();
        return t;
    }();
    static const bool asciiKept = [] {
        for (quint16 b = 0; b < 128; ++b) {
            if (table[b] != b)
                return false;
        }
        return true;
    }();
    QByteArray wide(bytes.size() * 2, Qt::Uninitialized);
    char *dst = wide.data();
    const auto *src = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Blocks of plain ASCII need no table: each byte is zero-extended.
    constexpr qsizetype kBlock = 16;
    auto *out = reinterpret_cast<char16_t *>(dst);
    while (asciiKept && i + kBlock <= n) {
        uchar block[kBlock]; // a local copy, so the compiler knows the stores cannot touch it
        std::memcpy(block, src + i, kBlock);
        quint64 a;
        quint64 b;
        std::memcpy(&a, block, 8);
        std::memcpy(&b, block + 8, 8);
        if ((a | b) & 0x8080808080808080ULL) {
            for (qsizetype k = 0; k < kBlock; ++k)
                out[i + k] = table[block[k]];
        } else {
            for (qsizetype k = 0; k < kBlock; ++k)
                out[i + k] = block[k];
        }
        i += kBlock;
    }
#endif
    for (; i < n; ++i) {
        const quint16 unit = qToLittleEndian(table[src[i]]);
        std::memcpy(dst + 2 * i, &unit, 2);
    }
    return wide;
}

} // namespace

TqxXML::TqxXML(bool SettingsForSmallOutput) : FXML(std::make_unique<TqxXMLNode>())
{
    FXML->FHasEndTag = true;
    if (SettingsForSmallOutput) {
        FBuildConfig.FIndentStr.clear();
        FBuildConfig.FNewLineStr.clear();
        FBuildConfig.FAddInfoNode = false;
    }
}

TqxXML::~TqxXML() = default;

int TqxXML::FindIndex(const QString &NodeName) const
{
    return FXML->FindIndex(NodeName, 0, TqxXMLNodeType::nNormal, false);
}

TqxXMLNode *TqxXML::NodeByName(const QString &NodeName, bool CreateIfNotExists, TqxXMLNodeType NewNodeType)
{
    return FXML->NodeByName(NodeName, CreateIfNotExists, NewNodeType, false);
}

TqxXMLNode *TqxXML::Node(const QString &NodeName)
{
    return FXML->NodeByName(NodeName, true, TqxXMLNodeType::nNormal, false);
}

TqxXMLNode *TqxXML::AddInfoNode()
{
    return FXML->NodeByName(QStringLiteral("xml"), true, TqxXMLNodeType::nSpec, true);
}

bool TqxXML::LoadFromFile(const QString &FileName, bool ForceUnicodeWithoutID, const TqxXMLOnParseNode &AOnParseNode,
                          bool ParseOnlyInfoNode)
{
    if (!QFile::exists(FileName))
        return false;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throwFileError(QStringLiteral("Nie można otworzyć pliku"), file);
    return LoadFromStream(file, ForceUnicodeWithoutID, AOnParseNode, ParseOnlyInfoNode);
}

bool TqxXML::LoadFromFile_Buffered(const QString &FileName, bool ForceUnicodeWithoutID,
                                   const TqxXMLOnParseNode &AOnParseNode, bool ParseOnlyInfoNode)
{
    if (!QFile::exists(FileName))
        return false;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throwFileError(QStringLiteral("Nie można otworzyć pliku"), file);
    if (file.size() > kMaxInputBytes)
        return false;
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return LoadFromStream(buffer, ForceUnicodeWithoutID, AOnParseNode, ParseOnlyInfoNode);
}

bool TqxXML::LoadFromStream(QIODevice &AStream, bool ForceUnicodeWithoutID, const TqxXMLOnParseNode &AOnParseNode,
                            bool ParseOnlyInfoNode)
{
    TqxXMLBuf bytes;
    if (!readRest(AStream, bytes))
        return false;
    return LoadFromBytes(bytes, ForceUnicodeWithoutID, AOnParseNode, ParseOnlyInfoNode);
}

bool TqxXML::LoadFromString(const QString &AString, bool ForceUnicodeWithoutID, const TqxXMLOnParseNode &AOnParseNode,
                            bool ParseOnlyInfoNode)
{
    QByteArray bytes(reinterpret_cast<const char *>(AString.utf16()), AString.size() * 2);
#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
#endif
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return LoadFromStream(buffer, ForceUnicodeWithoutID, AOnParseNode, ParseOnlyInfoNode);
}

bool TqxXML::LoadFromBytes(const TqxXMLBuf &bytes, bool ForceUnicodeWithoutID, const TqxXMLOnParseNode &AOnParseNode,
                           bool ParseOnlyInfoNode)
{
    FXML->Clear();
    if (bytes.size() < 2)
        return false;
    QByteArray wide; // ANSI text widened to UTF-16LE
    const QByteArray *text = &bytes;
    qint64 start = 0;
    qint64 limit = 0;
    if (ForceUnicodeWithoutID) {
        limit = bytes.size() & ~qsizetype(1);
        FBuildConfig.FUnicode = true;
    } else if (uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {
        start = 2;
        limit = bytes.size() & ~qsizetype(1);
        FBuildConfig.FUnicode = true;
    } else {
        wide = widenAnsi(bytes);
        text = &wide;
        limit = wide.size();
        FBuildConfig.FUnicode = false;
    }

    xmldetail::ParseSettings settings;
    settings.trimData = FBuildConfig.FTrimData;
    settings.allowNoEndTag = FAllowNoEndTag;
    settings.parseOnlyInfoNode = ParseOnlyInfoNode;
    settings.maxDepth = kMaxDepth;
    settings.onParseNode = &AOnParseNode;
    xmldetail::Parser parser(reinterpret_cast<const uchar *>(text->constData()), text->size(), start, limit, settings);
    std::optional<QString> unmatched;
    bool result = parser.ParseContent(*FXML, unmatched, 0);
    if (ParseOnlyInfoNode && result) {
        const TqxXMLNode *info = FXML->NodeByIndex(FXML->FindIndex(QStringLiteral("xml"), 0));
        result = info && info->NodeType() == TqxXMLNodeType::nSpec;
    }
    if (parser.Stopped())
        result = false;
    if (FAllowNoEndTag)
        xmldetail::Repair::Run(*FXML);
    return result;
}

TqxXMLNode *TqxXML::InfoNodeAfterLoad(bool loaded)
{
    return loaded ? FXML->NodeByName(QStringLiteral("xml"), false, TqxXMLNodeType::nSpec, true) : nullptr;
}

TqxXMLNode *TqxXML::LoadInfoFromFile(const QString &FileName)
{
    return InfoNodeAfterLoad(LoadFromFile(FileName, false, {}, true));
}

TqxXMLNode *TqxXML::LoadInfoFromStream(QIODevice &AStream)
{
    return InfoNodeAfterLoad(LoadFromStream(AStream, false, {}, true));
}

TqxXMLNode *TqxXML::LoadInfoFromString(const QString &AString)
{
    return InfoNodeAfterLoad(LoadFromString(AString, true, {}, true));
}

} // namespace pelmora
