// SPDX-License-Identifier: MIT
#include "xml/xmlreader_p.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include <QBuffer>
#include <QtEndian>

#include "xml/xmltext.h"

namespace pelmora::xmldetail {
namespace {

constexpr bool isQuote(char16_t c)
{
    return c == u'"' || c == u'\'';
}

} // namespace

// Strips leading and trailing code units at or below 32, so every control character counts, not
// only XML blanks. For example, "\x01 ab \t" becomes "ab". When nothing is cut, the input string
// itself is returned and no new string is built.
QString TrimControl(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from].unicode() <= 32)
        ++from;
    while (to > from && text[to - 1].unicode() <= 32)
        --to;
    if (from == 0 && to == text.size())
        return text;
    return text.mid(from, to - from);
}

// A unit can be read at p only while p + 1 < size, so m_unitEnd is min(limit, size - 1). With size
// 10 and limit 10, offset 8 is readable and offset 9 is not, while an odd offset 7 after byte data
// still is.
Parser::Parser(const uchar *data, qint64 size, qint64 start, qint64 limit, const ParseSettings &settings)
    : m_data(data), m_size(size), m_start(start), m_limit(limit), m_pos(start), m_unitEnd(std::min(limit, size - 1)),
      m_settings(settings)
{
}

// memchr may land on a high byte or between units. A hit an odd distance from `from` is skipped
// one byte on, and an aligned hit with the wrong high byte two bytes on. Searching '<' from 0: a
// hit at 5 resumes at 6; a hit at 6 with byte 7 equal to zero returns 6.
qint64 Parser::FindUnit(qint64 from, qint64 end, char16_t ch) const
{
    // memchr finds the low byte; a hit between code units or with another high byte is skipped.
    const auto low = uchar(ch & 0xFF);
    const auto high = uchar(ch >> 8);
    qint64 p = from;
    while (p < end) {
        const void *hit = std::memchr(m_data + p, low, std::size_t(end - p));
        if (!hit)
            break;
        const qint64 q = static_cast<const uchar *>(hit) - m_data;
        if ((q - from) & 1) {
            p = q + 1;
            continue;
        }
        // Reading q + 1 stays inside the buffer because q < end ≤ m_unitEnd ≤ size - 1.
        if (m_data[q + 1] == high)
            return q;
        p = q + 2;
    }
    return -1;
}

qint64 Parser::FindUnit(qint64 from, char16_t ch) const
{
    const qint64 hit = FindUnit(from, m_unitEnd, ch);
    // The fallback lands at or beyond m_unitEnd, which is what callers test to set m_end.
    return hit >= 0 ? hit : ScanEnd(from);
}

// Also reached when already at the end or past the readable units, only to set m_end. The
// eight-byte test needs p + 6 < m_unitEnd so that all four units lie inside the buffer.
void Parser::SkipBlanksSlow()
{
    qint64 p = m_pos;
    if (!m_end) {
        while (p < m_unitEnd) {
            // Indentation: four spaces at a time.
            if (p + 6 < m_unitEnd && qFromLittleEndian<quint64>(m_data + p) == 0x0020002000200020ULL) {
                p += 8;
                continue;
            }
            if (!IsBlank(UnitAt(p)))
                break;
            p += 2;
        }
        m_pos = p;
    }
    if (p >= m_unitEnd)
        m_end = true;
}

void Parser::EndText()
{
    // The whole text counts as consumed. Every later Read gives 0 and the position rests on the
    // limit.
    m_end = true;
    m_pos = m_limit;
}

QString Parser::Text(qint64 from, qint64 to) const
{
    // An odd trailing byte is dropped. A reversed or empty range gives an empty string.
    const qsizetype units = qsizetype((to - from) / 2);
    if (units <= 0)
        return {};
    QString out(units, Qt::Uninitialized);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    std::memcpy(out.data(), m_data + from, std::size_t(units) * 2);
#else
    for (qsizetype i = 0; i < units; ++i)
        out[i] = QChar(UnitAt(from + 2 * i));
#endif
    return out;
}

// Moves to the first code unit that stops the read (or the end); returns where it began.
template <typename Stop> qint64 Parser::SkipUntil(Stop stop)
{
    const qint64 from = m_pos;
    // Once at the end the position is left alone and the start is still returned, so the caller
    // sees an empty range.
    if (m_end)
        return from;
    qint64 p = from;
    while (p < m_unitEnd && !stop(UnitAt(p)))
        p += 2;
    m_pos = p;
    if (p >= m_unitEnd)
        m_end = true;
    return from;
}

bool Parser::RangeIsName(qint64 from, qint64 to, const QString &name) const
{
    // The byte length is compared first. For example, "ab" matches only a range of exactly 4
    // bytes.
    if ((to - from) / 2 != name.size())
        return false;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    return std::memcmp(m_data + from, name.constData(), std::size_t(to - from)) == 0;
#else
    const QChar *units = name.constData();
    for (qint64 p = from; p < to; p += 2, ++units) {
        if (UnitAt(p) != units->unicode())
            return false;
    }
    return true;
#endif
}

QString Parser::Name(qint64 from, qint64 to) const
{
    // Names over 32 code units skip the cache.
    if (to - from > 64)
        return Text(from, to);
    // Per thread, so that no lock is needed; a collision only costs a copy.
    thread_local std::array<QString, 512> names;
    // Four code units at a time; the top bits of the product pick the slot.
    constexpr quint64 kMix = 0x9E3779B97F4A7C15ULL;
    // The hash is seeded with the byte length. Whole 8-byte words are mixed first, then single
    // units. For example, "item" is one word round and no tail.
    quint64 hash = quint64(to - from);
    qint64 p = from;
    for (; p + 8 <= to; p += 8) {
        quint64 word;
        std::memcpy(&word, m_data + p, 8);
        hash = (hash ^ word) * kMix;
    }
    for (; p < to; p += 2)
        hash = (hash ^ UnitAt(p)) * kMix;
    static_assert(names.size() == 512);
    // hash >> 55 keeps the top 9 bits, which is 0 to 511, one per slot. A different name in that
    // slot is simply replaced. The returned copy shares the slot's data.
    QString &slot = names[hash >> 55];
    if (!RangeIsName(from, to, slot))
        slot = Text(from, to);
    return slot;
}

QString Parser::ReadUpTo(char16_t ch)
{
    if (m_end)
        return {};
    const qint64 from = m_pos;
    // The found unit is not consumed. ParseContent reads the '<' itself.
    m_pos = FindUnit(from, ch);
    if (m_pos >= m_unitEnd)
        m_end = true;
    return Text(from, m_pos);
}

QString Parser::ReadUpToQuote()
{
    if (m_end)
        return {};
    const qint64 from = m_pos;
    // One pass for both quotes: searching for one up to the end of the text first made every
    // value of a long tag quoted with the other one scan the rest of the document again.
    qint64 to = from;
    while (HasUnit(to) && UnitAt(to) != u'"' && UnitAt(to) != u'\'')
        to += 2;
    // Without any quote, the scan takes the rest of the text and ends the parse.
    if (!HasUnit(to))
        to = ScanEnd(from);
    m_pos = to;
    if (to >= m_unitEnd)
        m_end = true;
    return Text(from, to);
}

QString Parser::ReadUpToTrimmed(char16_t ch)
{
    if (m_end)
        return {};
    qint64 from = m_pos;
    // Mostly blanks between tags: those end before the search begins.
    while (from < m_unitEnd && UnitAt(from) <= 32)
        from += 2;
    // This checks whether the blanks stopped right on ch, so no search is needed.
    qint64 to = from < m_unitEnd && UnitAt(from) == ch ? from : FindUnit(from, ch);
    m_pos = to;
    if (to >= m_unitEnd)
        m_end = true;
    // Trailing blanks are cut only after m_pos was set, so the position stays on ch. For example,
    // "  abc \r\n<" yields "abc".
    while (to > from && UnitAt(to - 2) <= 32)
        to -= 2;
    return Text(from, to);
}

QString Parser::ReadUpToTerminator(QStringView terminator)
{
    if (m_end)
        return {};
    const qint64 from = m_pos;
    const qint64 termBytes = terminator.size() * 2;
    const char16_t first = terminator.front().unicode();
    // The loop goes on only while the terminator's last unit is readable. For "-->" (6 bytes) that
    // needs p + 4 < m_unitEnd. A miss from FindUnit fails the test.
    for (qint64 p = FindUnit(from, first); HasUnit(p + termBytes - 2); p = FindUnit(p + 2, first)) {
        bool match = true;
        for (qsizetype k = 1; k < terminator.size() && match; ++k)
            match = UnitAt(p + 2 * k) == terminator[k].unicode();
        if (match) {
            m_pos = p + termBytes;
            return Text(from, p);
        }
    }
    // An unterminated CDATA section or comment swallows the rest of the text and gets an empty
    // value.
    EndText();
    return {};
}

// Text between children is appended to the node's value. The function returns true when the end
// tag matches or the text runs out. It returns false with unmatched set for a foreign end tag, and
// also false on failure, depth abort or callback stop.
bool Parser::ParseContent(TqxXMLNode &node, std::optional<QString> &unmatched, int depth)
{
    bool result = true;
    while (!m_end) {
        const QString text = m_settings.trimData ? ReadUpToTrimmed(u'<') : ReadUpTo(u'<');
        if (!text.isEmpty())
            node.FValueRAW += text;
        if (m_end)
            return result;
        Read(); // the '<'
        if (Read() == u'/') {
            qint64 from = m_pos;
            // This fast path avoids hashing and copying when the end tag repeats the open tag's
            // name byte for byte.
            const qint64 nameEnd = from + 2 * node.FName.size();
            // The usual end tag repeats the name exactly. Below the main node the name came
            // from the text, so it holds no blank or '>' and the scan would stop just there.
            if (depth > 0 && !m_end && nameEnd < m_unitEnd && RangeIsName(from, nameEnd, node.FName) &&
                (IsBlank(UnitAt(nameEnd)) || UnitAt(nameEnd) == u'>'))
                m_pos = nameEnd;
            else
                from = SkipUntil([](char16_t c) { return IsBlank(c) || c == u'>'; });
            const qint64 to = m_pos;
            SkipBlanks();
            // For a wrong name or a missing '>', the closing name is handed up in unmatched.
            if (Read() == u'>' && (RangeIsName(from, to, node.FName) || SameXMLName(Text(from, to), node.FName))) {
                node.FHasEndTag = true;
                return true;
            }
            unmatched = UpperXMLName(Text(from, to));
            return false;
        }
        // This un-reads the unit after '<' so that ParseTag sees it.
        StepBack();

        auto child = std::make_unique<TqxXMLNode>();
        const TagKind kind = ParseTag(*child, node);
        // The unfinished child is destroyed with its unique_ptr.
        if (kind == TagKind::Failed)
            return false;
        // CDATA has gone into the parent's data, and no child node is made.
        if (kind != TagKind::CData) {
            bool nodeEnds = false;
            if (kind == TagKind::Open && !m_settings.parseOnlyInfoNode) {
                // The abort flag makes every level above return false at once.
                if (depth >= m_settings.maxDepth) {
                    m_abort = true;
                    return false;
                }
                std::optional<QString> childUnmatched;
                result = ParseContent(*child, childUnmatched, depth + 1);
                // Unfinished nodes are dropped on the way out.
                if (m_abort || m_stop)
                    return false;
                // In tolerant mode, an end tag that names this node closes it, and the child stays
                // without an end tag. For example, with <a><b>x</a>, b reports a's name and a
                // returns true. Repair later moves b's children behind b.
                if (!result && childUnmatched) {
                    if (m_settings.allowNoEndTag && SameXMLName(*childUnmatched, node.FName)) {
                        node.FHasEndTag = true;
                        result = true;
                        nodeEnds = true;
                    } else {
                        unmatched = std::move(childUnmatched);
                    }
                }
            }
            bool skip = false;
            bool stop = false;
            // The callback sees the finished child before it joins the parent. Skipping destroys
            // the child with its subtree. Stopping still keeps it unless it was skipped.
            if (m_settings.onParseNode && *m_settings.onParseNode)
                (*m_settings.onParseNode)(child.get(), skip, stop);
            if (!skip) {
                // Most elements have a few children: skip the first regrowths.
                if (node.FChildNodeList.capacity() == 0)
                    node.FChildNodeList.reserve(4);
                node.FChildNodeList.push_back(std::move(child));
            }
            if (stop) {
                m_stop = true;
                return false;
            }
            if (nodeEnds)
                return true;
        }
        // With parseOnlyInfoNode, the parse ends after the first tag.
        if (!result || m_settings.parseOnlyInfoNode)
            return result;
        SkipBlanks();
    }
    return result;
}

Parser::TagKind Parser::ParseTag(TqxXMLNode &node, TqxXMLNode &parent)
{
    bool closed = false;
    const char16_t c = Read();
    if (c == u'!') {
        const qint64 afterBang = m_pos;
        // A text ending within these seven units fails the tag.
        char16_t seven[7];
        for (char16_t &unit : seven) {
            unit = Read();
            if (m_end)
                return TagKind::Failed;
        }
        if (SameXMLName(QStringView(seven, 7), u"[CDATA[")) {
            parent.SetCData(ReadUpToTerminator(u"]]>"));
            return TagKind::CData;
        }
        if (seven[0] == u'-' && seven[1] == u'-') {
            // This steps past the two dashes, 4 bytes after '!'.
            m_pos = afterBang + 4;
            node.FNodeType = TqxXMLNodeType::nComment;
            node.FValueRAW = TrimControl(ReadUpToTerminator(u"-->"));
            return TagKind::Closed;
        }
        // This rewinds so the declaration's name begins right after '!'. Declarations and '?' tags
        // never get children.
        m_pos = afterBang;
        node.FNodeType = TqxXMLNodeType::nSpecEx;
        closed = true;
    } else if (c == u'&') {
        node.FNodeType = TqxXMLNodeType::nByteData;
    } else if (c == u'?') {
        node.FNodeType = TqxXMLNodeType::nSpec;
        closed = true;
    } else {
        StepBack();
    }

    const qint64 nameFrom = SkipUntil([](char16_t u) { return IsBlank(u) || u == u'/' || u == u'>'; });
    node.FName = Name(nameFrom, m_pos);
    SkipBlanks();
    const char16_t next = Read();
    // A '/' not followed by '>' fails the tag.
    if (next == u'/') {
        if (Read() != u'>')
            return TagKind::Failed;
        closed = true;
    } else if (next != u'>') {
        StepBack();
        const TagKind kind = ParseAttributes(node, closed);
        if (kind == TagKind::Failed)
            return kind;
        closed = kind == TagKind::Closed;
    }
    // This also runs for self-closing elements and declarations. The text that follows them, up to
    // the next '<', becomes their own value rather than the parent's.
    ParseTagData(node);
    return closed ? TagKind::Closed : TagKind::Open;
}

// closed comes in true for '?' and '!' tags. A "/>" sets it for other tags.
Parser::TagKind Parser::ParseAttributes(TqxXMLNode &node, bool closed)
{
    const bool special = node.FNodeType == TqxXMLNodeType::nSpec;
    while (!m_end) {
        SkipBlanks();
        const char16_t c = Read();
        if (m_end)
            break;
        if (c == u'/') {
            if (Read() != u'>')
                return TagKind::Failed;
            closed = true;
            break;
        }
        if (c == u'>')
            break;
        StepBack();
        const qint64 nameFrom = SkipUntil([](char16_t u) { return IsBlank(u) || u == u'=' || u == u'>'; });
        QString name = Name(nameFrom, m_pos);
        // This ends a processing instruction. For example, in "<?xml version='1.0'?>" the token
        // read after the value is "?" and is followed by '>'.
        if (special && name == u"?") {
            if (Read() != u'>')
                return TagKind::Failed;
            break;
        }
        if (special && name == u">")
            break;
        SkipBlanks();
        QString value;
        if (Read() == u'=') {
            SkipBlanks();
            // The opening and closing quotes are checked separately, so either kind may end the
            // value.
            if (!isQuote(Read()))
                return TagKind::Failed;
            value = ReadUpToQuote();
            SkipBlanks();
            if (!isQuote(Read()))
                return TagKind::Failed;
        } else {
            StepBack();
            // A bare quoted token, such as in a declaration, becomes an attribute with an empty
            // name holding the unquoted text.
            if (name.size() >= 2 && isQuote(name.front().unicode()) && isQuote(name.back().unicode())) {
                value = name.mid(1, name.size() - 2);
                name.clear();
            }
        }
        // A name without '=' gets an empty value.
        node.Attr().Append(TrimControl(name))->SetValueRAW(std::move(value));
    }
    return closed ? TagKind::Closed : TagKind::Open;
}

void Parser::ParseTagData(TqxXMLNode &node)
{
    if (node.FNodeType == TqxXMLNodeType::nByteData) {
        // Byte data starts with a four-byte little-endian length. A short, negative or overlong
        // length consumes the rest of the text.
        if (m_end || m_pos + 4 > m_limit) {
            EndText();
            return;
        }
        const qint32 length = qFromLittleEndian<qint32>(m_data + m_pos);
        m_pos += 4;
        if (length < 0 || length > m_limit - m_pos) {
            EndText();
            return;
        }
        // With a length of zero, the node's byte stream is not touched.
        if (length > 0) {
            QBuffer &stream = node.ByteStream();
            stream.buffer() = QByteArray(reinterpret_cast<const char *>(m_data + m_pos), length);
            stream.seek(0);
        }
        // An odd length leaves the position odd. For example, a length of 3 after an even offset
        // means the following text is read from odd offsets.
        m_pos += length;
        return;
    }
    if (m_settings.trimData)
        SkipBlanks();
    node.FValueRAW = m_settings.trimData ? ReadUpToTrimmed(u'<') : ReadUpTo(u'<');
}

void Repair::Run(TqxXMLNode &node)
{
    auto &children = node.FChildNodeList;
    // Walking backwards means the inserted nodes, which land after index i, are not handled again
    // at this level, and the lower indices stay valid. For example, [b(c, d), e], with b lacking
    // an end tag, becomes [b, c, d, e].
    for (auto i = qsizetype(children.size()) - 1; i >= 0; --i) {
        TqxXMLNode &child = *children[std::size_t(i)];
        if (child.FHasEndTag || child.FChildNodeList.empty())
            continue;
        auto moved = std::move(child.FChildNodeList);
        // A moved-from vector is only valid, not guaranteed empty. clear() makes it empty.
        child.FChildNodeList.clear();
        children.insert(children.begin() + i + 1, std::make_move_iterator(moved.begin()),
                        std::make_move_iterator(moved.end()));
    }
    for (auto &child : children)
        Run(*child);
}

} // namespace pelmora::xmldetail
