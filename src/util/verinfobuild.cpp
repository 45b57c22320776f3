// SPDX-License-Identifier: MIT
#include "util/verinfobuild.h"

using namespace Qt::StringLiterals;

namespace pelmora {

namespace {

// Appends the low 16 bits of v low byte first and drops higher bits, so put16(b, 0x12345) appends
// 0x45 then 0x23.
void put16(QByteArray &b, std::uint32_t v)
{
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>((v >> 8) & 0xFF));
}

// Low word first, so put32(b, 0x00010000) appends the bytes 00 00 01 00.
void put32(QByteArray &b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Appends zero bytes until the size is a multiple of 4; an already aligned buffer is left
// unchanged.
void pad4(QByteArray &b)
{
    while (b.size() % 4 != 0)
        b.append('\0');
}

// Writes one UTF-16 code unit per QChar plus a terminating zero unit, so "ab" gives 6 bytes.
QByteArray utf16z(const QString &s)
{
    QByteArray b;
    for (const QChar c : s)
        put16(b, c.unicode());
    put16(b, 0);
    return b;
}

// One node: header, key, value and children, each part starting on a 4-byte boundary.
// valueLength is what the header says (characters for text, bytes for binary values).
QByteArray node(const QString &key, std::uint16_t type, const QByteArray &value, std::uint32_t valueLength,
                const QList<QByteArray> &children = {})
{
    // The six header bytes are reserved here and filled in at the end, once the whole node's size
    // is known.
    QByteArray b(6, '\0');
    b.append(utf16z(key));
    pad4(b);
    b.append(value);
    for (const QByteArray &c : children) {
        pad4(b);
        b.append(c);
    }
    // The length covers header, key, padding, value and children, with no padding after the last
    // child; it is written as two bytes.
    const auto length = static_cast<std::uint32_t>(b.size());
    b[0] = static_cast<char>(length & 0xFF);
    b[1] = static_cast<char>(length >> 8);
    b[2] = static_cast<char>(valueLength & 0xFF);
    b[3] = static_cast<char>(valueLength >> 8);
    b[4] = static_cast<char>(type);
    b[5] = 0;
    return b;
}

// Puts major in the high word and minor in the low one: 2.5 gives 0x00020005. ls does the same for
// release and build.
std::uint32_t ms(const TVerInfoVer &v)
{
    return (std::uint32_t(v.wMajor) << 16) | v.wMinor;
}

std::uint32_t ls(const TVerInfoVer &v)
{
    return (std::uint32_t(v.wRelease) << 16) | v.wBuild;
}

} // namespace

QByteArray BudujBlokWersji(const TBlokWersjiDane &ADane)
{
    QByteArray fixed;
    // Thirteen 32-bit words, 52 bytes, which is why the root node below passes 52 as its value
    // length.
    for (const std::uint32_t v : {0xFEEF04BDu, 0x00010000u, ms(ADane.FileVersion), ls(ADane.FileVersion),
                                  ms(ADane.ProductVersion), ls(ADane.ProductVersion), ADane.FileFlagsMask,
                                  ADane.FileFlags, ADane.FileOS, ADane.FileType, 0u, 0u, 0u})
        put32(fixed, v);

    QList<QByteArray> strings;
    for (const auto &[key, value] : ADane.Strings) {
        const QByteArray text = utf16z(value);
        // The header counts UTF-16 units including the terminator: "1.0" is 8 bytes, so
        // valueLength is 4.
        strings.append(node(key, 1, text, static_cast<std::uint32_t>(text.size() / 2)));
    }
    // Language then code page, each as four uppercase hex digits; the defaults 0x0415 and 1200
    // give "041504B0".
    const QString tableKey =
        u"%1%2"_s.arg(ADane.Language, 4, 16, QChar(u'0')).arg(ADane.CodePage, 4, 16, QChar(u'0')).toUpper();
    const QByteArray table = node(tableKey, 1, {}, 0, strings);
    const QByteArray stringInfo = node(u"StringFileInfo"_s, 1, {}, 0, {table});

    QByteArray translation;
    put16(translation, ADane.Language);
    put16(translation, ADane.CodePage);
    // The value is the language word followed by the code page word, 4 bytes in all.
    const QByteArray var = node(u"Translation"_s, 0, translation, 4);
    const QByteArray varInfo = node(u"VarFileInfo"_s, 1, {}, 0, {var});

    return node(u"VS_VERSION_INFO"_s, 0, fixed, 52, {stringInfo, varInfo});
}

} // namespace pelmora
