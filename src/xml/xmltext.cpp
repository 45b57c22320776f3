// SPDX-License-Identifier: MIT
#include "xml/xmltext.h"

#include <array>
#include <charconv>
#include <limits>

#include <QLocale>

namespace pelmora {
namespace {

// ASCII letters are shifted by hand and other units go through QChar::toUpper, so each code unit
// maps to exactly one unit and an upper-cased string keeps its length.
inline char16_t upperUnit(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
    return QChar(c).toUpper().unicode();
}

// Builds "&#n;" for the control characters 1..31.
const std::array<QString, 32> &controlReferences()
{
    // Filled once, on the first call; slot 0 stays empty and no caller here reads it.
    static const std::array<QString, 32> refs = [] {
        std::array<QString, 32> r;
        for (int n = 1; n < 32; ++n)
            r[std::size_t(n)] = QStringLiteral("&#%1;").arg(n);
        return r;
    }();
    return refs;
}

} // namespace

// Writes every unit of the uninitialised buffer, which relies on the one-unit-for-one mapping;
// "ab-é" becomes "AB-É".
QString UpperXMLName(QStringView name)
{
    QString out(name.size(), Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < name.size(); ++i)
        dst[i] = upperUnit(name[i].unicode());
    return out;
}

bool SameXMLName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y && upperUnit(x) != upperUnit(y))
            return false;
    }
    return true;
}

// Hits are searched in upper-cased copies, and since the copies have the original lengths their
// positions index text directly. The search resumes after each hit, so matches never overlap:
// "a&AMP;b&amp;" with pattern "&amp;" and replacement "&" gives "a&b&".
QString ReplaceAllIgnoreCase(const QString &text, const QString &pattern, const QString &replacement)
{
    // An empty pattern, a text shorter than the pattern, or a text with no hit all return text
    // unchanged.
    if (pattern.isEmpty() || text.size() < pattern.size())
        return text;
    const QString upperText = UpperXMLName(text);
    const QString upperPattern = UpperXMLName(pattern);
    qsizetype hit = upperText.indexOf(upperPattern);
    if (hit < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    while (hit >= 0) {
        out.append(QStringView(text).mid(from, hit - from));
        out.append(replacement);
        from = hit + pattern.size();
        hit = upperText.indexOf(upperPattern, from);
    }
    out.append(QStringView(text).mid(from));
    return out;
}

QString EscapeXMLText(const QString &text)
{
    // One pass gives the same result as the replacements one after another: no
    // replacement text holds a character that a later replacement looks for.
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'&':
            out.append(u"&amp;");
            break;
        case u'<':
            out.append(u"&lt;");
            break;
        case u'>':
            out.append(u"&gt;");
            break;
        case u'"':
            out.append(u"&quot;");
            break;
        case u'\'':
            out.append(u"&apos;");
            break;
        default:
            // Units 1..31, tab and line feed included, become numeric references; unit 0 and
            // everything from 32 up are copied.
            if (c >= 1 && c < 32)
                out.append(controlReferences()[c]);
            else
                out.append(ch);
        }
    }
    return out;
}

// Entities match in any case, so "&LT;" decodes too. "&amp;" goes last to keep this one level:
// "&amp;lt;" holds no "&lt;" for the earlier passes and ends as "&lt;", whereas doing "&amp;"
// first would give "<".
QString UnescapeXMLText(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    QString out = text;
    out = ReplaceAllIgnoreCase(out, QStringLiteral("&quot;"), QStringLiteral("\""));
    out = ReplaceAllIgnoreCase(out, QStringLiteral("&gt;"), QStringLiteral(">"));
    out = ReplaceAllIgnoreCase(out, QStringLiteral("&lt;"), QStringLiteral("<"));
    out = ReplaceAllIgnoreCase(out, QStringLiteral("&apos;"), QStringLiteral("'"));
    // The 31 control passes run only when "&#" occurs; the closing ';' keeps "&#1;" from matching
    // inside "&#10;".
    if (out.contains(u"&#")) {
        for (int n = 1; n < 32; ++n)
            out = ReplaceAllIgnoreCase(out, controlReferences()[std::size_t(n)], QString(QChar(n)));
    }
    return ReplaceAllIgnoreCase(out, QStringLiteral("&amp;"), QStringLiteral("&"));
}

namespace xmlvalue {

QString fromBool(bool value)
{
    return value ? QStringLiteral("T") : QStringLiteral("F");
}

QString fromInt(qint64 value)
{
    return QString::number(value);
}

QChar decimalSeparator()
{
    // Only the first unit of the locale's decimal point is used, and '.' when it is empty.
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.front();
}

// General format with 15 significant digits, as %g would write it, then the locale's separator in
// place of '.'; 0.1L gives "0.1", or "0,1" under a comma locale.
QString fromExt(long double value)
{
    std::array<char, 64> buf{};
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::general, 15);
    QString text = QString::fromLatin1(buf.data(), res.ptr - buf.data());
    const QChar sep = decimalSeparator();
    if (sep != u'.')
        text.replace(u'.', sep);
    return text;
}

std::optional<bool> toBool(QStringView text)
{
    if (SameXMLName(text, u"T") || SameXMLName(text, u"TRUE"))
        return true;
    if (SameXMLName(text, u"F") || SameXMLName(text, u"FALSE"))
        return false;
    return std::nullopt;
}

// Only an optional sign and one or more ASCII digits are accepted; an empty text, a lone sign,
// spaces or separators give nullopt.
std::optional<qint64> toInt(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the minimum fits.
    qint64 acc = 0;
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Refuses a step that would take acc*10 - digit below the minimum; the division rounds
        // toward zero, which is the ceiling for these negatives. So "-9223372036854775808" parses
        // and any larger magnitude does not.
        if (acc < (kMin + digit) / 10)
            return std::nullopt;
        acc = acc * 10 - digit;
    }
    if (!negative) {
        // An unsigned or '+' text that reaches kMin has no positive qint64 and is refused.
        if (acc == kMin)
            return std::nullopt;
        return -acc;
    }
    return acc;
}

// When the locale uses '.' or ',', the other of the two is mapped to it, so text written under
// either locale reads back; group separators are refused.
std::optional<long double> toExt(const QString &text)
{
    QString t = text;
    const QChar sep = decimalSeparator();
    if (sep == u',')
        t.replace(u'.', u',');
    else if (sep == u'.')
        t.replace(u',', u'.');
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = locale.toDouble(t, &ok);
    if (!ok)
        return std::nullopt;
    return static_cast<long double>(v);
}

} // namespace xmlvalue
} // namespace pelmora
