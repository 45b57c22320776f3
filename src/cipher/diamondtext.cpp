// SPDX-License-Identifier: MIT
// The one-shot string format and the printable encoding of TDiamond.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "cipher/diamond.h"

namespace pelmora {
namespace {

// Our own alphabet: 64 printable ASCII symbols, none of them '.'.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
static_assert(sizeof(kAlphabet) == 65);
constexpr char kEnd = '.';

// Every byte outside kAlphabet, '.' included, maps to -1, so one lookup both decodes a symbol and
// detects where the text stops.
constexpr std::array<int, 256> makeInverse()
{
    std::array<int, 256> inverse{};
    for (int &value : inverse)
        value = -1;
    for (int i = 0; i < 64; ++i)
        inverse[static_cast<unsigned char>(kAlphabet[i])] = i;
    return inverse;
}

constexpr std::array<int, 256> kInverse = makeInverse();

// Little-endian: 0x11223344 at offset 0 gives bytes 44 33 22 11.
void putLe32(TCipherBlock &block, int at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        block[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Copies 16 bytes with no bounds check; both callers step in whole blocks over sizes that are
// multiples of 16.
TCipherBlock blockAt(QByteArrayView bytes, qsizetype at)
{
    TCipherBlock block{};
    std::memcpy(block.data(), bytes.data() + at, block.size());
    return block;
}

TCipherBlock xorBlocks(const TCipherBlock &a, const TCipherBlock &b)
{
    TCipherBlock out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = a[i] ^ b[i];
    return out;
}

void append(QByteArray &out, const TCipherBlock &block)
{
    out.append(reinterpret_cast<const char *>(block.data()), static_cast<qsizetype>(block.size()));
}

std::uint32_t tickCount()
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

} // namespace

QByteArray TDiamond::EncryptAnsiString(QByteArrayView plainText) const
{
    // Padding is always 1 to 16 bytes, each holding the pad length: 5 bytes of text get eleven
    // 11s, and 16 bytes get a whole block of 16s.
    const qsizetype pad = 16 - (plainText.size() & 15);
    QByteArray padded = plainText.toByteArray();
    padded.append(pad, static_cast<char>(pad));

    std::uint32_t crc = 0xFFFFFFFFU;
    std::uint32_t sum = 0;
    for (const char ch : padded) {
        crc = Crc32Update(crc, static_cast<std::uint8_t>(ch));
        sum += static_cast<std::uint8_t>(ch);
    }
    // The CRC accumulator without final inversion goes in bytes 0-3, the byte sum in 4-7 and the
    // tick count in 8-11; the tick count makes repeated encryptions of one text differ.
    TCipherBlock header{};
    putLe32(header, 0, crc);
    putLe32(header, 4, sum);
    putLe32(header, 8, tickCount());

    QByteArray out;
    out.reserve(padded.size() + 16);
    // Encrypting the first output block once more gives the chaining value, so the decoder can
    // rebuild it from the ciphertext alone.
    const TCipherBlock first = EncryptBlock(header);
    append(out, first);
    TCipherBlock chain = EncryptBlock(first);
    for (qsizetype at = 0; at < padded.size(); at += 16) {
        chain = EncryptBlock(xorBlocks(blockAt(padded, at), chain));
        append(out, chain);
    }
    return out;
}

QByteArray TDiamond::DecryptAnsiString(QByteArrayView cipherText) const
{
    // The header block plus at least one text block, in whole blocks.
    if (cipherText.size() < 32 || cipherText.size() % 16 != 0)
        return {};
    QByteArray out;
    out.reserve(cipherText.size() - 16);
    TCipherBlock chain = EncryptBlock(blockAt(cipherText, 0));
    for (qsizetype at = 16; at < cipherText.size(); at += 16) {
        const TCipherBlock block = blockAt(cipherText, at);
        append(out, xorBlocks(DecryptBlock(block), chain));
        chain = block;
    }
    // The last byte gives the pad length; 0 or anything above 16 yields an empty result.
    const auto pad = static_cast<std::uint8_t>(out.back());
    if (pad == 0 || pad > 16)
        return {};
    out.chop(pad);
    return out;
}

// Each group of up to three bytes gives one symbol of their top two bits (byte i at shift 4 - 2i),
// then one symbol per byte for its low six bits: C1 42 gives index 52, then 1 and 2, so "0BC.".
QByteArray TDiamond::Base64Encode(QByteArrayView bytes)
{
    QByteArray out;
    out.reserve((bytes.size() + 2) / 3 * 4 + 1);
    for (qsizetype at = 0; at < bytes.size(); at += 3) {
        const qsizetype n = std::min<qsizetype>(3, bytes.size() - at);
        unsigned top = 0;
        for (qsizetype i = 0; i < n; ++i)
            top |= (static_cast<std::uint8_t>(bytes[at + i]) >> 6) << (4 - 2 * i);
        out.append(kAlphabet[top]);
        for (qsizetype i = 0; i < n; ++i)
            out.append(kAlphabet[static_cast<std::uint8_t>(bytes[at + i]) & 0x3FU]);
    }
    out.append(kEnd);
    return out;
}

QByteArray TDiamond::Base64Decode(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    int top = 0;
    int inGroup = 0; // symbols read in the current group, the top-bits symbol included
    for (const char ch : text) {
        const int value = kInverse[static_cast<unsigned char>(ch)];
        if (ch == kEnd || value < 0)
            break;
        if (inGroup == 0) {
            top = value;
        } else {
            // Symbols two to four of a group take their top bits from shifts 4, 2 and 0 of the
            // first symbol; a short last group yields one byte per symbol after its first.
            const int shift = 4 - 2 * (inGroup - 1);
            out.append(static_cast<char>(value | (((top >> shift) & 3) << 6)));
        }
        inGroup = (inGroup + 1) % 4;
    }
    return out;
}

} // namespace pelmora
