// SPDX-License-Identifier: MIT
#include "xml/xmldocument.h"

#include <array>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include "util/ansi.h"
#include "util/errors.h"
#include "xml/xmlreader_p.h"

namespace pelmora {
namespace {

// Formats the message as the given text, the quoted file name and the device's error text, then
// throws; since it never returns, a failed open ends the caller there.
[[noreturn]] void throwFileError(const QString &what, const QFile &file)
{
    throw Error(QStringLiteral("%1 \"%2\": %3").arg(what, file.fileName(), file.errorString()));
}

// Reads from the current position to the end; false when there is nothing to read or
// more than the limit.
bool readRest(QIODevice &stream, TqxXMLBuf &out)
{
    // A memory buffer read from its start is shared rather than copied: a large document
    // is then held once, not twice, while it is parsed.
    // (Not in text mode, whose reads change line ends, nor inside a read transaction.)
    if (auto *buffer = qobject_cast<QBuffer *>(&stream); buffer && buffer->isReadable() && buffer->pos() == 0 &&
                                                          !buffer->isTextModeEnabled() &&
                                                          !buffer->isTransactionStarted()) {
        // Sharing is refused for an empty buffer or one over the limit, and out is left untouched
        // in that case.
        const qint64 size = buffer->size();
        if (size <= 0 || size > TqxXML::kMaxInputBytes)
            return false;
        out = buffer->data();
        // Moving to the end leaves the buffer as a full read would, so the caller sees the stream
        // consumed.
        buffer->seek(size);
        return true;
    }
    // A random-access device knows its size, so the rest comes in one read; e.g. size 1000 at
    // position 200 asks for 800 bytes.
    if (!stream.isSequential()) {
        const qint64 rest = stream.size() - stream.pos();
        if (rest <= 0 || rest > TqxXML::kMaxInputBytes)
            return false;
        out = stream.read(rest);
        // A read that returns fewer bytes than asked is still accepted; only an empty result
        // fails.
        return !out.isEmpty();
    }
    // A sequential device has no known size, so it is read in 64 KiB chunks until it returns
    // nothing; the loop ends once the total passes the limit, so at most one chunk beyond it is
    // held.
    while (out.size() <= TqxXML::kMaxInputBytes) {
        const QByteArray chunk = stream.read(64 * 1024);
        if (chunk.isEmpty())
            break;
        out += chunk;
    }
    // Input that went over the limit fails as a whole rather than being cut short.
    return !out.isEmpty() && out.size() <= TqxXML::kMaxInputBytes;
}

// The ANSI code page's code unit for every byte; whether it keeps ASCII as it is.
struct AnsiTable
{
    // Indexed by byte value 0 to 255, zero-filled before the table is built.
    std::array<char16_t, 256> units{};
    // Stays true only if each byte below 128 maps to the same value, which lets widenAnsi copy
    // ASCII blocks without the table.
    bool asciiKept = true;
};

// Built once, on the first call, as a function-local static whose initialization C++ makes
// thread-safe; every later load reuses it.
const AnsiTable &ansiTable()
{
    static const AnsiTable table = [] {
        AnsiTable t;
        for (int b = 0; b < 256; ++b) {
            // Each byte is converted on its own through ZAnsi and the first UTF-16 unit of the
            // result is kept, so the table holds exactly one unit per byte.
            t.units[std::size_t(b)] = ZAnsi(QByteArray(1, char(b))).at(0).unicode();
            // Bytes from 128 up don't affect the flag; e.g. if byte 0x41 gave anything other than
            // U+0041, the block path would be off.
            t.asciiKept = t.asciiKept && (b >= 128 || t.units[std::size_t(b)] == b);
        }
        return t;
    }();
    return table;
}

// One 128-bit register of bytes, which widens into two registers of eight 16-bit units each.
constexpr qsizetype kWidenBlock = 16;

// True when the block was plain ASCII and is widened.
inline bool widenAsciiBlock(const uchar *src, char16_t *out)
{
#if defined(__SSE2__)
    // Unaligned load, since src may be at any byte offset.
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    // movemask collects the top bit of each byte, so any nonzero result means a byte of 0x80 or
    // more, which needs the table; nothing has been written yet.
    if (_mm_movemask_epi8(bytes) != 0)
        return false;
    const __m128i zero = _mm_setzero_si128();
    // Interleaving with zero bytes turns the low eight bytes into eight 16-bit units in
    // little-endian order, e.g. 0x41 becomes 0x41 0x00.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
    // The high eight bytes go to the second half of the output block.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    return true;
#else
    // Portable path with the same outcome: all 16 bytes are checked before any is written.
    for (qsizetype k = 0; k < kWidenBlock; ++k) {
        if (src[k] >= 0x80)
            return false;
    }
    for (qsizetype k = 0; k < kWidenBlock; ++k)
        out[k] = src[k];
    return true;
#endif
}

// Memory for the widened text. A large one is mapped on its own, so that it goes back
// to the system as soon as the load ends instead of staying in the heap under the tree.
class WideBuffer final
{
public:
    // Sizes of 1 MiB and more try an anonymous private mapping; when the mapping fails, or off
    // Unix, a heap array is used, left uninitialized because widenAnsi writes every byte of it.
    explicit WideBuffer(qsizetype size)
    {
#if defined(Q_OS_UNIX)
        if (size >= kMapFrom) {
            // Anonymous pages come zero-filled, which gives the 16 zeroed bytes past the end that
            // mappedLength adds.
            void *mapped = mmap(nullptr, mappedLength(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped != MAP_FAILED) {
                m_mapped = static_cast<char *>(mapped);
                m_size = size;
                return;
            }
        }
#endif
        m_heap = QByteArray(size, Qt::Uninitialized);
        m_size = size;
    }
    // Unmaps with the same length that was mapped; heap memory is released by m_heap's own
    // destructor.
    ~WideBuffer()
    {
#if defined(Q_OS_UNIX)
        if (m_mapped)
            munmap(m_mapped, mappedLength(m_size));
#endif
    }
    // Copying is deleted because two copies would both unmap the same pages.
    WideBuffer(const WideBuffer &) = delete;
    WideBuffer &operator=(const WideBuffer &) = delete;

    // Only one of the two stores holds the data: the mapping if it was made, otherwise the heap
    // array.
    [[nodiscard]] char *data() { return m_mapped ? m_mapped : m_heap.data(); }
    [[nodiscard]] qsizetype size() const { return m_size; }

private:
    // 1 MiB; smaller buffers stay on the heap.
    static constexpr qsizetype kMapFrom = 1024 * 1024;
    // Like a QByteArray, a little readable room after the end (zero-filled).
    static std::size_t mappedLength(qsizetype size) { return std::size_t(size) + 16; }
    char *m_mapped = nullptr;
    QByteArray m_heap;
    qsizetype m_size = 0;
};

// One UTF-16LE code unit per byte of the ANSI code page.
void widenAnsi(const QByteArray &bytes, WideBuffer &wide)
{
    // The caller sizes wide to twice the byte count, two output bytes per input byte.
    const AnsiTable &table = ansiTable();
    char *dst = wide.data();
    const auto *src = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // Blocks of plain ASCII need no table.
    auto *out = reinterpret_cast<char16_t *>(dst);
    // Blocks are used only when the table keeps ASCII and only on little-endian hosts, where
    // char16_t stores are already UTF-16LE; e.g. 37 bytes give two 16-byte blocks and the last 5
    // go to the loop below.
    for (; table.asciiKept && i + kWidenBlock <= n; i += kWidenBlock) {
        // A block with any high byte is looked up in the table for all 16 of its bytes.
        if (!widenAsciiBlock(src + i, out + i)) {
            for (qsizetype k = i; k < i + kWidenBlock; ++k)
                out[k] = table.units[src[k]];
        }
    }
#endif
    // The tail, or all of the input when the block path is off, is written one unit at a time with
    // qToLittleEndian and memcpy, so the output is UTF-16LE on any byte order and needs no
    // alignment.
    for (; i < n; ++i) {
        const quint16 unit = qToLittleEndian(quint16(table.units[src[i]]));
        std::memcpy(dst + 2 * i, &unit, 2);
    }
}

} // namespace

// The main node is created at once and marked as having an end tag; small output clears the indent
// and line-break strings and turns FAddInfoNode off.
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

// Searches only the top-level nodes for the first of that name, of any type.
int TqxXML::FindIndex(const QString &NodeName) const
{
    return FXML->FindIndex(NodeName, 0, TqxXMLNodeType::nNormal, false);
}

TqxXMLNode *TqxXML::NodeByName(const QString &NodeName, bool CreateIfNotExists, TqxXMLNodeType NewNodeType)
{
    return FXML->NodeByName(NodeName, CreateIfNotExists, NewNodeType, false);
}

// A node created here is nNormal, and any existing node of that name is returned whatever its
// type.
TqxXMLNode *TqxXML::Node(const QString &NodeName)
{
    return FXML->NodeByName(NodeName, true, TqxXMLNodeType::nNormal, false);
}

TqxXMLNode *TqxXML::AddInfoNode()
{
    // Only an nSpec node named xml matches, so a normal node of that name is not taken and a new
    // nSpec one is appended instead.
    return FXML->NodeByName(QStringLiteral("xml"), true, TqxXMLNodeType::nSpec, true);
}

bool TqxXML::LoadFromFile(const QString &FileName, bool ForceUnicodeWithoutID, const TqxXMLOnParseNode &AOnParseNode,
                          bool ParseOnlyInfoNode)
{
    // A missing file returns false, while a file that exists but won't open throws.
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
    // Checked before readAll, so an oversized file is never read into memory.
    if (file.size() > kMaxInputBytes)
        return false;
    // The whole file goes in through a QBuffer at position 0, so readRest shares the array instead
    // of copying it.
    QByteArray bytes = file.readAll();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return LoadFromStream(buffer, ForceUnicodeWithoutID, AOnParseNode, ParseOnlyInfoNode);
}

bool TqxXML::LoadFromStream(QIODevice &AStream, bool ForceUnicodeWithoutID, const TqxXMLOnParseNode &AOnParseNode,
                            bool ParseOnlyInfoNode)
{
    // Empty or oversized input returns false here, before the tree is cleared, so the previous
    // document stays.
    TqxXMLBuf bytes;
    if (!readRest(AStream, bytes))
        return false;
    return LoadFromBytes(std::move(bytes), ForceUnicodeWithoutID, AOnParseNode, ParseOnlyInfoNode);
}

// The string's units are passed as UTF-16LE bytes with no byte order mark, which the default
// ForceUnicodeWithoutID of true matches; with false they would be taken as ANSI unless they start
// with FF FE.
bool TqxXML::LoadFromString(const QString &AString, bool ForceUnicodeWithoutID, const TqxXMLOnParseNode &AOnParseNode,
                            bool ParseOnlyInfoNode)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // The string's own code units are read in place; it outlives the load.
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(AString.utf16()), AString.size() * 2);
#else
    // Big-endian hosts copy the units and swap each byte pair into little-endian order.
    QByteArray bytes(reinterpret_cast<const char *>(AString.utf16()), AString.size() * 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
#endif
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return LoadFromStream(buffer, ForceUnicodeWithoutID, AOnParseNode, ParseOnlyInfoNode);
}

bool TqxXML::LoadFromBytes(TqxXMLBuf bytes, bool ForceUnicodeWithoutID, const TqxXMLOnParseNode &AOnParseNode,
                           bool ParseOnlyInfoNode)
{
    // Cleared first, so a load that gets this far keeps nothing of the previous document, even
    // when it fails.
    FXML->Clear();
    // Fewer than two bytes can't hold a byte order mark or a single UTF-16 unit.
    if (bytes.size() < 2)
        return false;
    std::optional<WideBuffer> wide; // ANSI text widened to UTF-16LE
    const char *text = bytes.constData();
    qint64 size = bytes.size();
    qint64 start = 0;
    qint64 limit = 0;
    if (ForceUnicodeWithoutID) {
        // Rounding down to even drops a trailing odd byte; e.g. 7 bytes give a limit of 6.
        limit = bytes.size() & ~qsizetype(1);
        FBuildConfig.FUnicode = true;
    } else if (uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) {
        start = 2;
        limit = bytes.size() & ~qsizetype(1);
        FBuildConfig.FUnicode = true;
    } else {
        // Any other input is taken as ANSI and widened, so the parser always reads UTF-16LE;
        // FUnicode records which form was read.
        wide.emplace(bytes.size() * 2);
        widenAnsi(bytes, *wide);
        bytes = TqxXMLBuf(); // the narrow text is not needed while the wide one is parsed
        text = wide->data();
        size = wide->size();
        limit = size;
        FBuildConfig.FUnicode = false;
    }

    xmldetail::ParseSettings settings;
    settings.trimData = FBuildConfig.FTrimData;
    settings.allowNoEndTag = FAllowNoEndTag;
    settings.parseOnlyInfoNode = ParseOnlyInfoNode;
    settings.maxDepth = kMaxDepth;
    settings.onParseNode = &AOnParseNode;
    xmldetail::Parser parser(reinterpret_cast<const uchar *>(text), size, start, limit, settings);
    std::optional<QString> unmatched;
    bool result = parser.ParseContent(*FXML, unmatched, 0);
    // In info-only mode the load counts only if the first top-level node named xml, of any type,
    // is an nSpec node.
    if (ParseOnlyInfoNode && result) {
        const TqxXMLNode *info = FXML->NodeByIndex(FXML->FindIndex(QStringLiteral("xml"), 0));
        result = info && info->NodeType() == TqxXMLNodeType::nSpec;
    }
    // If the parser reports Stopped, the load is false whatever ParseContent returned.
    if (parser.Stopped())
        result = false;
    // Repair runs whenever missing end tags are allowed, whether or not the load succeeded.
    if (FAllowNoEndTag)
        xmldetail::Repair::Run(*FXML);
    return result;
}

TqxXMLNode *TqxXML::InfoNodeAfterLoad(bool loaded)
{
    // Looks up the nSpec xml node without creating one, so a failed load or one with no info node
    // gives nullptr.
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
    // A string is always read as UTF-16 here, with no check for a byte order mark.
    return InfoNodeAfterLoad(LoadFromString(AString, true, {}, true));
}

} // namespace pelmora
