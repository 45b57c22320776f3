// SPDX-License-Identifier: MIT
#include "ewus/totp.h"

#include <QMessageAuthenticationCode>
#include <QtEndian>

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {
// Length of one TOTP time step in seconds; totpCode divides the Unix time by it to get the HMAC
// counter.
constexpr qint64 StepSeconds = 30;
} // namespace

// Each symbol adds 5 bits to buffer, and a byte is emitted whenever 8 or more are pending. Bits
// left over at the end (fewer than 8) are dropped. For example, two symbols give 10 bits: one byte
// is output and 2 bits are discarded.
std::optional<QByteArray> base32Decode(const QString &text)
{
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    bool padding = false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u' ' || u == u'-')
            continue;
        if (u == u'=') {
            padding = true;
            continue;
        }
        int value = -1;
        if (u >= u'A' && u <= u'Z')
            value = u - u'A';
        else if (u >= u'a' && u <= u'z')
            value = u - u'a';
        else if (u >= u'2' && u <= u'7')
            value = u - u'2' + 26;
        if (value < 0 || padding) // a character outside the alphabet, or data after the padding
            return std::nullopt;
        // Shifting a quint32 loses only high bits. Fewer than 8 unemitted bits are ever pending,
        // so the lost bits were already written out.
        buffer = (buffer << 5) | static_cast<quint32>(value);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.append(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    // Input of only separators or padding, or a single symbol (5 bits), yields no byte and is
    // rejected.
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

QString totpCode(const QByteArray &key, qint64 unixSeconds, int digits)
{
    // The counter is the step number. For example, 59 s falls in step 1 and 60 s in step 2.
    const quint64 counter = static_cast<quint64>(unixSeconds / StepSeconds);
    QByteArray message(8, '\0');
    qToBigEndian(counter, message.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1);
    // Dynamic truncation uses the low nibble of the last MAC byte (0..15) as an offset. With
    // SHA-1's 20-byte MAC, the 4 bytes read stay inside it.
    const int offset = mac.at(mac.size() - 1) & 0x0F;
    // Masking the top bit keeps the value below 2^31.
    const quint32 binary = qFromBigEndian<quint32>(mac.constData() + offset) & 0x7FFFFFFF;
    // modulus becomes 10^digits, so 6 digits gives 1000000.
    quint32 modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    // The code is zero-padded to the full width, so 4321 with 6 digits becomes "004321".
    return u"%1"_s.arg(binary % modulus, digits, 10, QChar(u'0'));
}

} // namespace pelmora
