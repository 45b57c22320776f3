// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

namespace pelmora {

using TCipherBlock = std::array<std::uint8_t, 16>;
// 10 rounds x 16 byte positions x 256 values; round r, position i, value v at r*4096 + i*256 + v.
using TSBox = std::array<std::uint8_t, 40960>;

// The reflected CRC-32 table (polynomial EDB88320), built at compile time.
[[nodiscard]] const std::array<std::uint32_t, 256> &Crc32Table();
// One accumulator step; no final inversion.
[[nodiscard]] std::uint32_t Crc32Update(std::uint32_t crc, std::uint8_t byte);

// 128-bit block cipher whose substitution tables come from the key, and its byte-wise
// stream mode with plaintext feedback. Files already stored were made with it, so every
// byte of its output is fixed. One object is used by one thread at a time.
class TDiamond final
{
public:
    TDiamond();
    ~TDiamond();
    TDiamond(const TDiamond &) = delete;
    TDiamond &operator=(const TDiamond &) = delete;

    // Key schedule, then CFBStart with a zero block. An empty key is replaced by the key 00.
    void SetKey(QByteArrayView userKey);
    // The key bytes as set (the "Key" property; writing it is SetKey).
    [[nodiscard]] QByteArray Key() const;

    [[nodiscard]] TCipherBlock EncryptBlock(const TCipherBlock &plainText) const;
    [[nodiscard]] TCipherBlock DecryptBlock(const TCipherBlock &cipherText) const;

    // Stream mode: the key stream starts as EncryptBlock(iv); each following key-stream
    // block is the encryption of the plaintext block before it.
    void CFBStart(const TCipherBlock &iv);
    // In place over the first min(count, buffer size) bytes; the state carries over calls.
    void CFBEncrypt(qsizetype count, std::span<char> buffer);
    void CFBDecrypt(qsizetype count, std::span<char> buffer);
    void CFBEncrypt(qsizetype count, QByteArray &buffer);
    void CFBDecrypt(qsizetype count, QByteArray &buffer);

    // One-shot padded chaining format with a header block; the stream state is not used.
    [[nodiscard]] QByteArray EncryptAnsiString(QByteArrayView plainText) const;
    // Empty when the text is not in that format.
    [[nodiscard]] QByteArray DecryptAnsiString(QByteArrayView cipherText) const;

    // The class's own printable encoding; the text always ends with '.'.
    [[nodiscard]] static QByteArray Base64Encode(QByteArrayView bytes);
    // Stops at the first '.', at a character outside the alphabet, or at the end.
    [[nodiscard]] static QByteArray Base64Decode(QByteArrayView text);

    // Wipes the key, the tables and the stream state; the object is keyless again.
    void Burn();

    // Read access to the substitution tables and their inverses, for inspection.
    [[nodiscard]] const TSBox &SBox() const;
    [[nodiscard]] const TSBox &InverseSBox() const;

private:
    struct Tables;
    class KeySchedule;

    std::vector<char> UserKey;
    std::unique_ptr<Tables> m_tables; // s, si, tcbPrevCipher, tcbPlain
    std::int32_t iECBPos = 0;

    void advance();
};

} // namespace pelmora
