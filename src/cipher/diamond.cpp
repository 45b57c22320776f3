// SPDX-License-Identifier: MIT
#include "cipher/diamond.h"

#include <algorithm>
#include <cstring>

#include <QtEndian>

#include "cipher/securezero.h"

namespace pelmora {
namespace {

// Each of the 10 rounds has 16 tables of 256 bytes, one table per block byte, so kRoundSize is
// 4096 and all rounds together span 40960 bytes.
constexpr int kRounds = 10;
constexpr int kBlock = 16;
constexpr int kRoundSize = kBlock * 256;

// Built at compile time: entry n is n put through 8 shift-and-conditional-xor steps, giving
// Crc32Update a one-byte-at-a-time lookup.
constexpr std::array<std::uint32_t, 256> makeCrc32Table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int step = 0; step < 8; ++step)
            c = (c & 1U) != 0 ? (c >> 1) ^ 0xEDB88320U : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrc32Table = makeCrc32Table();

// The block as a 128-bit little-endian number: byte j holds bits 8j..8j+7.
struct Wide
{
    std::uint64_t lo;
    std::uint64_t hi;
};

Wide load(const TCipherBlock &block)
{
    return {qFromLittleEndian<std::uint64_t>(block.data()), qFromLittleEndian<std::uint64_t>(block.data() + 8)};
}

TCipherBlock store(Wide value)
{
    TCipherBlock block{};
    qToLittleEndian(value.lo, block.data());
    qToLittleEndian(value.hi, block.data() + 8);
    return block;
}

// Rotation by whole bytes; 0 < bits < 64.
Wide rotateRight(Wide v, int bits)
{
    // Both halves shift by the same amount, so this is a 128-bit rotation; bits is kept below 64
    // because shifting a 64-bit value by 64 is undefined.
    return {(v.lo >> bits) | (v.hi << (64 - bits)), (v.hi >> bits) | (v.lo << (64 - bits))};
}

Wide rotateLeft(Wide v, int bits)
{
    return {(v.lo << bits) | (v.hi >> (64 - bits)), (v.hi << bits) | (v.lo >> (64 - bits))};
}

// Selects bit 0 of every byte; shifted left by m it selects bit m of every byte.
constexpr std::uint64_t kBitPlane = 0x0101010101010101ULL;

// Bit plane m (bit m of every byte) moves m bytes, the way Rotate turns.
template <Wide (*Rotate)(Wide, int)> TCipherBlock movePlanes(const TCipherBlock &in)
{
    const Wide v = load(in);
    Wide out{v.lo & kBitPlane, v.hi & kBitPlane};
    for (int m = 1; m < 8; ++m) {
        // Rotating right by 8 bytes moves input byte j+1 into byte j, so output byte j, bit 1
        // comes from input byte j+1. Plane 0 stays where it is.
        const Wide r = Rotate(v, 8 * m);
        out.lo |= r.lo & (kBitPlane << m);
        out.hi |= r.hi & (kBitPlane << m);
    }
    return store(out);
}

// Output byte j, bit m is bit m of input byte (j + m) mod 16.
TCipherBlock permute(const TCipherBlock &in)
{
    return movePlanes<rotateRight>(in);
}

// Output byte j, bit m is bit m of input byte (j - m) mod 16.
TCipherBlock ipermute(const TCipherBlock &in)
{
    return movePlanes<rotateLeft>(in);
}

void substitute(const TSBox &box, int round, TCipherBlock &block)
{
    // Round r starts at r*4096 and byte i uses its own table at i*256. For example, round 2, byte
    // 3, value 0x10 reads index 8192 + 768 + 16.
    const std::uint8_t *tables = box.data() + round * kRoundSize;
    for (int i = 0; i < kBlock; ++i)
        block[i] = tables[i * 256 + block[i]];
}

std::span<char> limited(qsizetype count, std::span<char> buffer)
{
    // A count of zero or less gives an empty span, and a count larger than the buffer is clamped
    // to it, so the CFB loops never run past the end.
    if (count <= 0)
        return {};
    return buffer.first(std::min(static_cast<std::size_t>(count), buffer.size()));
}

} // namespace

const std::array<std::uint32_t, 256> &Crc32Table()
{
    return kCrc32Table;
}

std::uint32_t Crc32Update(std::uint32_t crc, std::uint8_t byte)
{
    return (crc >> 8) ^ kCrc32Table[(crc ^ byte) & 0xFFU];
}

struct TDiamond::Tables
{
    // s holds the forward tables and si their inverses. tcbPrevCipher is the current keystream
    // block, and tcbPlain gathers the plaintext bytes of the current block for the next keystream
    // block.
    TSBox s{};
    TSBox si{};
    TCipherBlock tcbPrevCipher{};
    TCipherBlock tcbPlain{};
};

// Draws the key-dependent numbers that shuffle the substitution tables.
class TDiamond::KeySchedule final
{
public:
    KeySchedule(const std::vector<char> &key, TSBox &s) : m_key(key), m_s(s) {}

    void buildTable(int offset)
    {
        std::array<std::uint8_t, 256> freeSlots{};
        for (int slot = 0; slot < 256; ++slot)
            freeSlots[slot] = static_cast<std::uint8_t>(slot);
        // n+1 free slots remain at indices 0..n. A drawn position pos receives the value n and is
        // removed by shifting the entries after it down; when pos == n, nothing moves. The result
        // is a permutation of 0..255.
        for (int n = 255; n >= 0; --n) {
            const int pos = keyrand(n);
            m_s[offset + freeSlots[pos]] = static_cast<std::uint8_t>(n);
            std::memmove(&freeSlots[pos], &freeSlots[pos + 1], static_cast<std::size_t>(n - pos));
        }
        // Each later table draws its key bytes through the table built just before it, so the
        // tables are chained.
        m_previous = offset;
    }

private:
    int keyrand(int max)
    {
        if (max == 0)
            return 0;
        // mask is the smallest 2^k-1 not below max; for max 200 it is 255. Values above max are
        // drawn again.
        int mask = 1;
        while (mask < max)
            mask = mask * 2 + 1;
        int value = 0;
        for (int tries = 1;; ++tries) {
            auto b = static_cast<std::uint8_t>(m_key[m_k]);
            if (m_previous >= 0)
                b = m_s[m_previous + b];
            m_crc = Crc32Update(m_crc, b);
            // After every full pass over the key, the low two bytes of the key length are fed into
            // the CRC as well.
            if (++m_k >= m_key.size()) {
                m_k = 0;
                m_crc = Crc32Update(m_crc, static_cast<std::uint8_t>(m_key.size() & 0xFFU));
                m_crc = Crc32Update(m_crc, static_cast<std::uint8_t>((m_key.size() >> 8) & 0xFFU));
            }
            value = static_cast<int>(m_crc & 0xFFU) & mask;
            // From the 98th try on, an out-of-range value is reduced by max. Since mask ≤ 2*max-1,
            // the result is at most max-1; for example, 230 with max 200 gives 30. This stops the
            // loop.
            if (tries >= 98 && value > max)
                value -= max;
            if (value <= max)
                return value;
        }
    }

    const std::vector<char> &m_key;
    TSBox &m_s;
    std::size_t m_k = 0;
    std::uint32_t m_crc = 0xFFFFFFFFU;
    int m_previous = -1;
};

TDiamond::TDiamond() : m_tables(std::make_unique<Tables>()) {}

TDiamond::~TDiamond()
{
    Burn();
}

void TDiamond::SetKey(QByteArrayView userKey)
{
    Burn();
    UserKey.assign(userKey.begin(), userKey.end());
    // An empty key becomes the one-byte key 00, and Key() then reads that byte.
    if (UserKey.empty())
        UserKey.push_back('\0');
    KeySchedule schedule(UserKey, m_tables->s);
    for (int offset = 0; offset < kRounds * kRoundSize; offset += 256)
        schedule.buildTable(offset);

    // Sets si[t + s[t+v]] = v, so each inverse table undoes its forward table; this works because
    // every forward table is a permutation.
    for (int table = 0; table < kRounds * kRoundSize; table += 256) {
        for (int v = 0; v < 256; ++v)
            m_tables->si[table + m_tables->s[table + v]] = static_cast<std::uint8_t>(v);
    }
    // A new key restarts CFB with an all-zero IV.
    CFBStart(TCipherBlock{});
}

QByteArray TDiamond::Key() const
{
    return QByteArray(UserKey.data(), static_cast<qsizetype>(UserKey.size()));
}

const TSBox &TDiamond::SBox() const
{
    return m_tables->s;
}

const TSBox &TDiamond::InverseSBox() const
{
    return m_tables->si;
}

TCipherBlock TDiamond::EncryptBlock(const TCipherBlock &plainText) const
{
    TCipherBlock block = plainText;
    substitute(m_tables->s, 0, block);
    for (int round = 1; round < kRounds; ++round) {
        block = permute(block);
        substitute(m_tables->s, round, block);
    }
    return block;
}

TCipherBlock TDiamond::DecryptBlock(const TCipherBlock &cipherText) const
{
    TCipherBlock block = cipherText;
    // Decryption undoes the rounds in reverse order: the last round's substitution first, then an
    // inverse permutation before each earlier round.
    substitute(m_tables->si, kRounds - 1, block);
    for (int round = kRounds - 2; round >= 0; --round) {
        block = ipermute(block);
        substitute(m_tables->si, round, block);
    }
    return block;
}

void TDiamond::CFBStart(const TCipherBlock &iv)
{
    m_tables->tcbPrevCipher = EncryptBlock(iv);
    iECBPos = 0;
}

void TDiamond::advance()
{
    // After 16 bytes, the next keystream block is the encryption of the block's plaintext bytes.
    // Encryption and decryption both store plaintext in tcbPlain, so the two stay in step.
    if (++iECBPos > 15) {
        m_tables->tcbPrevCipher = EncryptBlock(m_tables->tcbPlain);
        iECBPos = 0;
    }
}

void TDiamond::CFBEncrypt(qsizetype count, std::span<char> buffer)
{
    // iECBPos carries over between calls, so a stream may be split into calls of any size. Ten
    // bytes and then ten more bytes switch keystream blocks after the second call's sixth byte.
    for (char &byte : limited(count, buffer)) {
        const auto p = static_cast<std::uint8_t>(byte);
        m_tables->tcbPlain[iECBPos] = p;
        byte = static_cast<char>(p ^ m_tables->tcbPrevCipher[iECBPos]);
        advance();
    }
}

void TDiamond::CFBDecrypt(qsizetype count, std::span<char> buffer)
{
    for (char &byte : limited(count, buffer)) {
        // The plaintext is recovered first and then stored, which mirrors the feedback used by
        // CFBEncrypt.
        const auto p = static_cast<std::uint8_t>(static_cast<std::uint8_t>(byte) ^ m_tables->tcbPrevCipher[iECBPos]);
        byte = static_cast<char>(p);
        m_tables->tcbPlain[iECBPos] = p;
        advance();
    }
}

void TDiamond::CFBEncrypt(qsizetype count, QByteArray &buffer)
{
    CFBEncrypt(count, std::span<char>(buffer.data(), static_cast<std::size_t>(buffer.size())));
}

void TDiamond::CFBDecrypt(qsizetype count, QByteArray &buffer)
{
    CFBDecrypt(count, std::span<char>(buffer.data(), static_cast<std::size_t>(buffer.size())));
}

void TDiamond::Burn()
{
    // Burn zeroes the key and every table, so the cipher yields nothing useful until SetKey runs
    // again.
    SecureZero(UserKey.data(), UserKey.size());
    UserKey.clear();
    SecureZero(m_tables.get(), sizeof(Tables));
    iECBPos = 0;
}

} // namespace pelmora
